#pragma once
// The reader's own error codes: code, name and fixed English message, in one list. The
// TerravaError constants and the message lookup are both expanded from it, so a code, its name
// and its text cannot drift apart. Codes run without gaps from 1000.

// X(code, name, message)
#define TERRAVA_ERROR_TABLE(X)                                                             \
  X(1000, NoMoreMapHandles, "No more terrava(map) handles")                                \
  X(1001, IllegalAngleFormat, "Illegal map angle format")                                  \
  X(1002, NonMapFile, "Attempt to open non-map file")                                      \
  X(1003, UnknownHeaderKeyword, "Unknown map header keyword")                              \
  X(1004, HeaderTooShort, "Map header too short")                                          \
  X(1005, UnknownFormatVersion, "Unknown map file format version")                         \
  X(1006, UnknownBodySection, "Unknown map body section")                                  \
  X(1007, BodyTooShort, "Map body too short")                                              \
  X(1008, DefineSectionTooShort, "Map define section too short")                           \
  X(1009, NoMoreMemory, "No more new memory")                                              \
  X(1010, SymbolTableOverflow, "Symbol table overflow")                                    \
  X(1011, DuplicatedSymbol, "Duplicated symbol")                                           \
  X(1012, SymbolSectionTooShort, "Symbol define section too short")                        \
  X(1013, IllegalLevelOrViewSet, "Illegal map level or view set")                          \
  X(1014, UndefinedSymbol, "Undefined symbol")                                             \
  X(1015, IllegalDimension, "Illegal dimension")                                           \
  X(1016, ObjectBodyExpected, "Object body expected")                                      \
  X(1017, NoMoreObjectEntries, "No more objEnt")                                           \
  X(1018, EndObjExpected, "EndObj expected")                                               \
  X(1019, ShapeBodyExpected, "Shape body expected")                                        \
  X(1020, ShapeBufferOverflow, "Shape buffer overflow")                                    \
  X(1021, PropBodyExpected, "Prop body expected")                                          \
  X(1022, UnknownObjectKeyword, "Unknown object body keyword")                             \
  X(1023, CenterBodyExpected, "Center body expected")                                      \
  X(1024, PropBufferOverflow, "Prop buffer overflow")                                      \
  X(1025, MapHandleNotOpened, "Terrava(Map) handle not opened")                            \
  X(1026, UndefinedWindow, "Undefined window handle")                                      \
  X(1027, LevelViewSetOutOfRange, "Map level & View set out of range")                     \
  X(1028, Unimplemented, "Unimplemented function")                                         \
  X(1029, NoMoreWindows, "No more map window handles")                                     \
  X(1030, ShapeCoordinatesTooShort, "Shape coordinate list too short")                     \
  X(1031, ProgrammingError, "Programming error - inform to Ulmarro")                       \
  X(1032, NullResultLinkBuffer, "Null result link buffer")                                 \
  X(1033, NonMapDiffFile, "Attempt to open non-MapDiffFile")                               \
  X(1034, UnknownMapDiffVersion, "Unknown MapDiff format version")                         \
  X(1035, MapDiffHeaderTooShort, "MapDiff header too short")                               \
  X(1036, UnknownMapDiffKeyword, "Unknown MapDiff header keyword")                         \
  X(1037, IllegalScaleRange, "Illegal scale range")                                        \
  X(1038, AddHandleNotCreated, "Add handle not created")                                   \
  X(1039, NoMoreAddHandles, "No more add handles")                                         \
  X(1040, ReadIOError, "Read I/O error")                                                   \
  X(1041, LevelOrViewSetUndefined, "Level or Viewset undefined")                           \
  X(1042, NoMapInWindow, "No map contained by the window")                                 \
  X(1043, SubclassResponsibility, "Unimplemented subclass responsible virtual function")   \
  X(1044, ReadBufferTooShort, "Read buffer too short")                                     \
  X(1045, NewRoadLayerUnsupported, "New road layer unsupported")                           \
  X(1046, NearestAdjacentNodeFound, "Nearest adjacent node has found")                     \
  X(1047, NotAdjacentNode, "Attempt to get counter node of not adjacent node")             \
  X(1048, NoAdjacentUnit, "No adjacent unit for node")                                     \
  X(1049, InconsistentData, "Inconsistent Terrava data found")                             \
  X(1050, RoadHasNoLinkID, "Road has no linkID")                                           \
  X(1051, RoadLacksLinkID, "Road does not has the linkID")                                 \
  X(1052, IllegalLinkDirection, "Illegal road link direction")                             \
  X(1053, UndefinedDeltaWindow, "Undefined delta window handle")                           \
  X(1054, NullDeltaReadState, "Null delta read state memory")                              \
  X(1055, InconsistentDeltaReadState, "Inconsistent delta read state")                     \
  X(1056, AssumptionFailed, "Assumption failed - inform to Ulmarro")                       \
  X(1057, InfoOfSimpleNode, "Attempt to get info of simple node")                          \
  X(1058, RoadOfInfoNode, "Attempt to get road of info node")                              \
  X(1059, NoRoadLayer, "No road layer containd for the position")                          \
  X(1060, NoRoadLayerUnit, "No road layer unit containd for the position")                 \
  X(1061, NoMoreRoadHandles, "No more road handles")                                       \
  X(1062, RoadHandleNotCreated, "Road handle not created")                                 \
  X(1063, RoadLacksNode, "Road does not contains the node data")                           \
  X(1064, UnsupportedTestFormat, "Unsupported test map format")                            \
  X(1065, ObsoleteFormat, "Using obsolete format - please use ver2.2")                     \
  X(1066, CantCreateDib, "Cannot create DIB handle")                                       \
  X(1067, ClutDcNotSet, "DC for CLUT Image has not been set yet")                          \
  X(1068, OptionLayerNotSelected, "Option layer has been not selected")                    \
  X(1069, CantCreateEvent, "Cannot create event object")                                   \
  X(1070, NoAspiSupport, "No ASPI for WIN32 support detected")                             \
  X(1071, BobsMultipleThreads, "Cannot read/write BOBS by multiple thread")                \
  X(1072, NoDiscFound, "No Terrava disc found on any CD-ROM drives")                       \
  X(1073, ZuyouNotFound, "Zuyou not found")                                                \
  X(1074, ViewSetNotFound, "ViewSet not found")                                            \
  X(1075, UnitNotFound, "Unit not found")                                                  \
  X(1076, ObjectNotFound, "Object not found")                                              \
  X(1077, LayerNotFound, "Layer not found")                                                \
  X(1078, CantScanLinkID, "Cannot scan LinkID, Sorry...")                                  \
  X(1079, IllegalLayerFormat, "Illegal requested layer format")                            \
  X(1080, NoNewRoadLayer, "No new road layer in the unit")                                 \
  X(1081, OutOfMapCoverage, "Out of map coverage")                                         \
  X(1082, FileReadIOError, "File read I/O error")                                          \
  X(1083, UnknownReadState, "Unknown ReadState state")                                     \
  X(1084, NullReadState, "Null read state memory")                                         \
  X(1085, LayerNumberMapTooShort, "Layer number map too short")                            \
  X(1086, CantLoadVxd, "Can't load VXD")                                                   \
  X(1087, DriveNotReady, "Drive not ready")                                                \
  X(1088, LowerLevelLinkUsed, "Lower level link used")                                     \
  X(1089, LevelNotFound, "Level not found")                                                \
  X(1090, WindowExtentTooLarge, "Attempt to define a window extent more than 180 degrees") \
  X(1091, VxdOccupied, "CDRHAPIX.vxd has already occupied")                                \
  X(1092, RecoverableReadError, "Recoverble Read I/O error")                               \
  X(1093, CantOpenLogicalDrive, "Cant CreateFile for the logical drive")                   \
  X(1094, TooManyClutFrames, "Too many CLUT image frame")
