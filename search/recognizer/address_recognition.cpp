// Normalising a typed address: the name phase looks for the first prefecture, city, ward or
// district that the name tables know; from there on the block numbers are brought into ASCII
// digits joined by "-".

#include <platform/text.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "recognizer/address_name_tables.h"
#include "recognizer/cp932_scan.h"
#include "recognizer/ex_addr.h"

namespace {

constexpr std::size_t npos = std::string::npos;

// Each entry is the CP932 form of a character or word, so it can be compared directly with pieces
// of the typed text.
struct Characters {
  std::string prefectureSuffixes[4];    // 都 道 府 県
  std::string city, ward, district;     // 市 区 郡
  std::string tokyo;                    // 東京都
  std::string sapporo;                  // 札幌
  std::string cho, me, ban, chi, go;    // 丁 目 番 地 号
  std::string jyo, chiwari, ken;        // 条 地割 軒
  std::string ten;                      // 十
  std::array<std::string, 9> numerals;  // 一 to 九
};

Characters makeCharacters() {
  auto cp = [](const char* utf8) { return platform::utf8ToCp932(utf8); };
  Characters k;
  k.prefectureSuffixes[0] = cp("都");
  k.prefectureSuffixes[1] = cp("道");
  k.prefectureSuffixes[2] = cp("府");
  k.prefectureSuffixes[3] = cp("県");
  k.city = cp("市");
  k.ward = cp("区");
  k.district = cp("郡");
  k.tokyo = cp("東京都");
  k.sapporo = cp("札幌");
  k.cho = cp("丁");
  k.me = cp("目");
  k.ban = cp("番");
  k.chi = cp("地");
  k.go = cp("号");
  k.jyo = cp("条");
  k.chiwari = cp("地割");
  k.ken = cp("軒");
  k.ten = cp("十");
  const char* numerals[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九"};
  for (std::size_t n = 0; n < k.numerals.size(); ++n) k.numerals[n] = cp(numerals[n]);
  return k;
}

// The conversion from UTF-8 is done once, on first use.
const Characters& chars() {
  static const Characters characters = makeCharacters();
  return characters;
}

bool isPrefectureSuffix(const std::string& c) {
  for (const std::string& suffix : chars().prefectureSuffixes) {
    if (c == suffix) return true;
  }
  return false;
}

// The long vowel mark, horizontal bar, hyphen, wave dash and full-width minus, which stand for
// "-" between the digits of a block number.
bool isDash(const std::string& c) {
  if (c.size() != 2 || static_cast<unsigned char>(c[0]) != 0x81) return false;
  const unsigned char trail = static_cast<unsigned char>(c[1]);
  return (trail >= 0x5B && trail <= 0x5D) || trail == 0x60 || trail == 0x7C;
}

bool isDoubleByteAt(const std::string& text, std::size_t pos) { return addrscan::charLength(text, pos) == 2; }

}  // namespace

// Reads the text in two phases, switched by numbers: first a name is sought in src, then the rest
// is copied into result with its block numbers rewritten. For example, "１丁目２番地３号" after a known
// name becomes "1-2-3". The return value is 1 in every case, also when no name was recognised.
int ExAddrData::TryToRecognizeAsAddress(const std::string& typed, int discMode) {
  const addrnames::AddressNameTables& tables = addrnames::addressNameTables();
  const Characters& k = chars();

  // A lead byte cut off by the end of the text has no character to read: drop it.
  const std::string src = addrscan::withoutCutCharacter(typed);

  // Character starts, so that a name found before a suffix begins on a character.
  std::vector<bool> isStart(src.size() + 1, false);
  for (std::size_t pos = 0; pos < src.size(); pos += addrscan::charLength(src, pos)) isStart[pos] = true;
  isStart[src.size()] = true;

  std::string result;
  bool numbers = false;
  bool sapporo = false;
  // Set by a block digit and cleared only by a digit that belongs to a 地割 or 条 name; other
  // characters leave it alone. Dashes, 丁, 番 and 号 get their special handling only while it is set.
  bool run = false;
  bool choRemembered = false, banRemembered = false;
  // Positions in result, not in src, of the last 丁 and 番 copied there.
  std::size_t choPos = npos, banPos = npos;
  int jyoFlag = 0;

  for (std::size_t pos = 0; pos < src.size();) {
    const std::size_t length = addrscan::charLength(src, pos);
    std::size_t next = pos + length;
    if (addrscan::isBlank(src, pos)) {
      pos = next;
      continue;
    }
    std::string c = src.substr(pos, length);

    if (!numbers && length == 2) {
      if (isPrefectureSuffix(c)) {
        for (const addrnames::PrefectureGroup& group : tables.prefectures) {
          if (group.suffix != c) continue;
          // The short name must stand directly before the suffix. The size test comes first, as it
          // keeps the subtraction from wrapping, and isStart rejects a match that begins on a
          // trail byte. Anything typed before the name is left out of the result.
          for (const std::string& name : group.shortNames) {
            if (name.size() > pos || !isStart[pos - name.size()] ||
                src.compare(pos - name.size(), name.size(), name) != 0) {
              continue;
            }
            result = name + c;
            numbers = true;
            break;
          }
        }
        if (numbers && discMode && result == k.tokyo) {
          // "東京都八丈島八丈町…": the isle's name before the town is passed over.
          for (const addrnames::NamedRow& isle : tables.isles) {
            if (src.compare(next, isle.name.size(), isle.name) != 0) continue;
            // The reading place moves only if the isle's name occurs a second time; otherwise the
            // text after the prefecture is copied whole.
            std::size_t again = addrscan::findChar(src, next + isle.name.size(), isle.name);
            if (again != npos) next = again;
            break;
          }
        }
      } else if (c == k.city || c == k.ward || c == k.district) {
        const bool isDistrict = c == k.district;
        // The whole text up to the suffix has to equal the table name, so a city or district is
        // recognised only at the very start. The first matching row wins and supplies the
        // prefecture that was not typed.
        const std::string head = src.substr(0, next);
        for (const addrnames::NamedRow& row : isDistrict ? tables.districts : tables.cities) {
          if (row.name != head) continue;
          result = row.prefecture;
          if (!isDistrict) {
            result += row.name;
            // Set only here, so the rewriting of 条 numerals needs a text that begins with the city
            // itself, not with its prefecture.
            sapporo = row.name.starts_with(k.sapporo);
          } else if (!discMode) {
            result += row.name;
          }
          numbers = true;
          break;
        }
      }
      pos = next;
      continue;
    }
    if (!numbers) {
      // The first single-byte character (a digit, say) ends the names as typed.
      result = src.substr(0, pos);
      numbers = true;
    }

    const bool asciiDigit = length == 1 && std::isdigit(static_cast<unsigned char>(c[0]));
    const int wideDigit = addrscan::fullWidthDigit(src, pos);
    if (asciiDigit || wideDigit >= 0) {
      // The search covers the whole rest of the text, not just the next character. In "北１条２" the １
      // stays full-width because 条 follows, while the ２ becomes "2".
      if (addrscan::findChar(src, next, k.chiwari) != npos || addrscan::findChar(src, next, k.jyo) != npos) {
        result += c;  // 一地割, 北１条: such numbers are names, not block numbers
        run = false;
      } else {
        result += asciiDigit ? c[0] : static_cast<char>('0' + wideDigit);
        run = true;
      }
    } else if (length == 1) {
      result += c;
    } else if (run && isDash(c)) {
      result += '-';
    } else if (run && c == k.cho) {
      choPos = result.size();
      choRemembered = true;
      result += c;
    } else if (run && c == k.ban) {
      banPos = result.size();
      banRemembered = true;
      result += c;
    } else if (run && c == k.me && choRemembered && choPos + c.size() == result.size() &&
               result.compare(choPos, k.cho.size(), k.cho) == 0) {
      // 丁 is copied first and turns into "-" only when 目 follows at once. The position test checks
      // that it is the last thing in result, and the comparison that it is still there: after
      // "1-2" the lengths would fit, but the bytes are "-2".
      result.replace(choPos, k.cho.size(), "-");
    } else if (run && c == k.chi && banRemembered && banPos + c.size() == result.size() &&
               result.compare(banPos, k.ban.size(), k.ban) == 0) {
      // The same for 番 followed by 地; a 番 without 地 stays as written.
      result.replace(banPos, k.ban.size(), "-");
    } else if (run && c == k.go) {
      // dropped
    } else {
      const bool throughJyo = sapporo && discMode;
      // CheckJyo may rewrite c, even to an empty string, so it has to run before c is appended. A
      // 条 with the flag still set means that 十 had no unit after it, and the zero is added in
      // front of 条.
      if (throughJyo && CheckJyo(c, src.substr(next), jyoFlag) == 1 && jyoFlag) {
        result += addrscan::fullWidthDigitText(0);
        jyoFlag = 0;
      }
      result += c;
      // Outside that case an ordinary character ends the memory of 丁 and 番, so the closing step
      // below does not turn a dash back for them.
      if (!throughJyo) choRemembered = banRemembered = false;
    }
    pos = next;
  }

  if (!numbers) {
    // Without a recognised name or a single-byte character the text is kept as typed, blanks
    // included.
    result = src;
  } else if (!result.empty() && result.back() == '-') {
    // "１番地" at the end of the text leaves "1-", which becomes "1".
    result.pop_back();
  } else if (banRemembered || choRemembered) {
    for (std::size_t pos = 0; pos < result.size();
         pos += std::max<std::size_t>(1, addrscan::charLength(result, pos))) {
      // A "-" before a double-byte character joins no two numbers, so the first such one becomes a
      // character again, 番 if one was seen and otherwise 丁: "1-ビル" from "1番地ビル" ends as "1番ビル".
      if (result[pos] == '-' && isDoubleByteAt(result, pos + 1)) {
        result.replace(pos, 1, banRemembered ? k.ban : k.cho);
        break;
      }
    }
  }
  kind = kAddress;
  text = result;
  return 1;
}

// Turns the kanji numeral before a 条 into full-width digits, one character per call, with flag
// carrying a pending zero from call to call. 二十条 gives ２, then nothing for 十, then the caller's ０;
// 十二条 gives １ and ２ with the flag cleared. The result is 1 only for 条 itself.
int ExAddrData::CheckJyo(std::string& c, const std::string& rest, int& flag) {
  const Characters& k = chars();
  if (c == k.jyo) return 1;
  const std::size_t jyo = addrscan::findChar(rest, 0, k.jyo);
  if (jyo == npos) return 0;
  const std::size_t ken = addrscan::findChar(rest, 0, k.ken);
  // A numeral whose 軒 comes before the next 条 belongs to a name and stays: 二十四軒四条 becomes 二十四軒４条.
  if (ken != npos && ken < jyo) return 0;
  for (std::size_t n = 0; n < k.numerals.size(); ++n) {
    if (c == k.numerals[n]) {
      c = addrscan::fullWidthDigitText(static_cast<int>(n) + 1);
      // When 十 comes next, the digit just written is the tens digit, and a zero is due unless a
      // unit follows.
      flag = rest.starts_with(k.ten) ? 1 : 0;
      return 0;
    }
  }
  if (c == k.ten) {
    // A 十 without a digit before it stands for the １ of ten; after a digit, as in 二十, it adds
    // nothing of its own.
    c = flag == 0 ? addrscan::fullWidthDigitText(1) : std::string();
    flag = 1;
    return 0;
  }
  // Any other character breaks off the numeral, so no zero may be carried to a later 条.
  flag = 0;
  return 0;
}
