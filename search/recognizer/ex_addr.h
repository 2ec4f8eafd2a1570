#pragma once
// Recognition of one typed line of text: a postal code, a telephone number or an address, brought
// into the form that the searches expect. All texts are CP932 bytes.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// One recognised item.
class ExAddrData {
 public:
  enum Kind { kAddress = 0, kTelephone = 1, kPostalCode = 2 };

  ExAddrData() = default;
  ExAddrData(int kind, std::string text) : kind(kind), text(std::move(text)) {}
  ExAddrData(const ExAddrData&) = default;
  ExAddrData& operator=(const ExAddrData&) = default;
  ~ExAddrData() = default;

  // Makes this item an address: the prefecture (and city) recognised from the name tables,
  // followed by the block numbers in ASCII digits joined by "-". `discMode` is 1 when the caller
  // searches the disc's address index, 0 for the postal database. Gives 1.
  int TryToRecognizeAsAddress(const std::string& text, int discMode);

  int kind = -1;  // not set until recognised
  std::string text;

 private:
  // Turns the kanji numeral `c` of a block number written with "条" into a full-width digit
  // (emptied for a "十" that only multiplies); `rest` is the text after `c`.
  static int CheckJyo(std::string& c, const std::string& rest, int& flag);
};

// The items recognised in one typed text.
class ExAddr {
 public:
  // Full-width digits of `text` are stored as ASCII digits.
  explicit ExAddr(const std::string& text);
  ExAddr(const ExAddr&) = default;
  ExAddr& operator=(const ExAddr&) = default;
  virtual ~ExAddr() = default;

  // Appends exactly one item for the stored text and gives 1.
  int DoExtract(int discMode);

  std::size_t GetSize() const { return items_.size(); }
  const ExAddrData& GetAt(std::size_t index) const { return items_.at(index); }
  const ExAddrData& operator[](std::size_t index) const { return items_.at(index); }
  const std::string& GetText() const { return text_; }

 protected:
  int IsPostOrPhone(const std::string& text, ExAddrData& out);
  int IsPostNo(const std::string& text, std::string& out);

 private:
  std::vector<ExAddrData> items_;
  std::string text_;
};
