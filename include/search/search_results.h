#pragma once
// The search library's small result types: a landmark (a place a search found, with its texts
// and icon), a list that owns landmarks, and a named location record. Texts are CP932 bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "search/search_export.h"
#include "terrava/geometry.h"

class SEARCH_EXPORT LandMark {
 public:
  LandMark() = default;
  LandMark(const LandMark&) = default;
  LandMark& operator=(const LandMark&) = default;
  virtual ~LandMark() = default;

  virtual std::uint32_t GetID() const = 0;
  virtual MapCoord GetPosition() const = 0;
  virtual std::string GetName() const = 0;
  virtual std::string GetAddress() const = 0;
  virtual std::string GetTel() const = 0;
  virtual std::uint16_t GetIconNumber() const = 0;
  virtual std::uint32_t GetExtra() const = 0;
  virtual std::uint32_t GetExtra2() const = 0;
};

// A landmark with its values given at construction, and the text FindHitText builds once.
class SEARCH_EXPORT SimpleLandMark : public LandMark {
 public:
  SimpleLandMark(std::uint32_t id, MapCoord position, std::string name, std::string address, std::string tel,
                 std::uint16_t icon, std::uint32_t extra = 0, std::uint32_t extra2 = 0);

  std::uint32_t GetID() const override { return id_; }
  MapCoord GetPosition() const override { return position_; }
  std::string GetName() const override { return name_; }
  std::string GetAddress() const override { return address_; }
  std::string GetTel() const override { return tel_; }
  std::uint16_t GetIconNumber() const override { return icon_; }
  std::uint32_t GetExtra() const override { return extra_; }
  std::uint32_t GetExtra2() const override { return extra2_; }

  // "名称=%s;住所=%s;TEL=%s;" of the texts that are not empty, built on first need.
  const std::string& InfoText();

 private:
  std::uint32_t id_;
  MapCoord position_;
  std::string name_;
  std::string address_;
  std::string tel_;
  std::uint16_t icon_;
  std::uint32_t extra_;
  std::uint32_t extra2_;
  std::string info_;
};

// A list that owns its landmarks. Create gives a new empty list, Release frees the landmarks and
// the list itself.
class SEARCH_EXPORT CLMHitList {
 public:
  static CLMHitList* Create();

  CLMHitList(const CLMHitList&) = delete;
  CLMHitList& operator=(const CLMHitList&) = delete;

  // Takes ownership.
  void Add(LandMark* landmark);
  LandMark* GetAt(std::size_t index) const { return items_.at(index); }
  bool IsEmpty() const { return items_.empty(); }

  virtual void Release();
  virtual int GetCount(std::uint32_t unused) const;
  virtual int GetCount2(std::uint32_t unused) const;
  // The hit text of the landmark with that id, or empty.
  virtual void GetHitText(std::string& out, std::uint32_t id);
  // The first landmark with that id: its info text, built once; null when there is none.
  virtual const char* FindHitText(std::uint32_t id);

 protected:
  CLMHitList() = default;
  virtual ~CLMHitList();

 private:
  std::vector<LandMark*> items_;
  std::string foreignText_;
};

// A named location: the address page keeps the positions handed to it in this form.
struct SEARCH_EXPORT TSLocation {
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t value = 0;  // handed on with a "位置確認" request
};
