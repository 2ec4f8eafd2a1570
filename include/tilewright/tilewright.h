#pragma once
// Tilewright, the KDF2 map converter: everything other libraries and the program may use.
// The converter's own building blocks (strings, threads, parameter tables, card files) stay
// inside the library; the manager interface and its factory are exported here.
