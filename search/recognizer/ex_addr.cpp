/*
 * Classifies one typed line as a postal code, a telephone number or an address. The constructor
 * normalises the line once, and DoExtract then tries the readings from the most to the least
 * specific: a postal mark, then a bare number, then an address as the fallback. Each call of
 * DoExtract appends one more item, so a second call adds to the earlier result.
 */
#include "recognizer/ex_addr.h"

#include <cctype>

#include "recognizer/cp932_scan.h"

namespace {

const std::string kPostalMark = "\x81\xA7";  // 〒

void eraseFirstHyphen(std::string& text) {
  // "-" (0x2D) is never a trail byte, so a plain search cannot hit the middle of a character.
  std::size_t hyphen = text.find('-');
  // Further hyphens stay: "100-0005" becomes "1000005", but "1-2-3" becomes "12-3".
  if (hyphen != std::string::npos) text.erase(hyphen, 1);
}

}  // namespace

ExAddr::ExAddr(const std::string& text) {
  text_.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = addrscan::charLength(text, pos);
    if (length == 0) break;  // half a character at the end (a cut-off paste) is no text
    int digit = addrscan::fullWidthDigit(text, pos);
    if (digit >= 0) {
      text_ += static_cast<char>('0' + digit);
    } else {
      text_.append(text, pos, length);
    }
    pos += length;
  }
}

int ExAddr::DoExtract(int discMode) {
  // The mark may stand anywhere in the line; what precedes it is dropped, and what follows is
  // taken as the code without a check of its digits.
  std::size_t mark = addrscan::findChar(text_, 0, kPostalMark);
  if (mark != std::string::npos) {
    std::string code = addrscan::trimTrailingBlanks(text_.substr(mark + kPostalMark.size()));
    eraseFirstHyphen(code);
    items_.emplace_back(ExAddrData::kPostalCode, code);
    return 1;
  }
  ExAddrData item;
  if (IsPostOrPhone(text_, item)) {
    items_.push_back(item);
    return 1;
  }
  if (discMode) {
    item.TryToRecognizeAsAddress(text_, discMode);
  } else {
    item = ExAddrData(ExAddrData::kAddress, text_);
  }
  items_.push_back(item);
  return 1;
}

int ExAddr::IsPostOrPhone(const std::string& text, ExAddrData& out) {
  std::string trimmed = addrscan::trimBlanks(text);
  if (trimmed.empty()) return 0;
  std::string digits;
  for (char byte : trimmed) {
    if (std::isdigit(static_cast<unsigned char>(byte))) {
      digits += byte;
    } else if (byte != '(' && byte != ')' && byte != '-') {
      return 0;
    }
  }
  // The count of digits alone decides, wherever the brackets and hyphens stand: "100-0014" has 7
  // and is a postal code, "03-3581" has 6 and is a telephone number. On a return of 0, `out` is
  // left untouched.
  switch (digits.size()) {
    case 3:
    case 5:
    case 7:
      out = ExAddrData(ExAddrData::kPostalCode, digits);
      return 1;
    case 6:
    case 8:
    case 9:
    case 10:
      out = ExAddrData(ExAddrData::kTelephone, digits);
      return 1;
    default:  // no digits at all (only brackets and hyphens), 1, 2, 4, or more than 10
      return 0;
  }
}

int ExAddr::IsPostNo(const std::string& text, std::string& out) {
  out = addrscan::trimTrailingBlanks(text);
  eraseFirstHyphen(out);
  return 1;
}
