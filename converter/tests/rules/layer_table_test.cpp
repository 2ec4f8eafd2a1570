// Layer tables read from parameter files: record classes to handheld layers.

#include "rules/layer_table.h"

#include <gtest/gtest.h>

#include <fstream>

#include "csv/cn_csv2.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace tilewright {
namespace {

class LayerTableTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(params_.path() / name, std::ios::binary) << text;
  }

  // paramDir_ takes its value from params_, so the directory must be declared first. Destruction
  // runs the other way round: the variable is restored before the directory goes.
  testsupport::TempDir params_;
  testsupport::ScopedEnv paramDir_{"ORLIQUE_PARAM_DIR", params_.path().string()};
  LayerTable table;
};

TEST(LayerKeyTest, KindCodesAndTypeInTheirBits) {
  // The kind fills the top byte, the five codes take four bits each, and the type sits in the
  // lowest four bits. A symbol is type 3 here and a face type 1.
  EXPECT_EQ(MakeLayerKey(0x86, 1, 2, 3, 4, 5, RecordType::kSymbol), 0x86123453u);
  EXPECT_EQ(MakeLayerKey(7, 0x1F, 0x12, 0, 0, 0xFF, RecordType::kFace), 0x07F200F1u);  // low four bits each
  const LayerKeyParts parts = SplitLayerKey(0x86123452u);
  EXPECT_EQ(parts.kind, 0x86);
  EXPECT_EQ(parts.code1, 1);
  EXPECT_EQ(parts.code5, 5);
  EXPECT_EQ(parts.type, 2);
}

// Each kind of record uses its own columns. A line is looked up by LFMTC, C1 and P1, so the rows
// for layers 40 and 41 share a key although C2, C3 and P2 differ. A face needs all six values, a
// char or symbol just LFMTC and C1.
TEST_F(LayerTableTest, RowsMapRecordClassesToLayersAndTheFirstRowOfAKeyWins) {
  write("lt.csv",
        "LFMTC,C1,C2,C3,P1,P2,KDF2LNO,TYPE,CONTENTS\n"
        "1,3,9,9,2,9,40,line,road\n"
        "6,4,5,6,7,8,12,face,park\n"
        "3,2,0,0,0,0,7,char,names\n"
        "3,5,0,0,0,0,7,symbol,marks\n"
        "1,3,1,1,2,1,41,line,same key as the first row\n"
        "255,1,1,1,1,1,50,line,ignored kind\n"
        "1,1,1,1,1,1,51,curve,unknown type\n"
        "1,2,1,1,1,1,300,line,no room for this layer\n"
        "1,2,1,1,1,1,-1,line,nor for this one\n");
  ASSERT_TRUE(table.Load("lt.csv"));
  EXPECT_EQ(table.LineLayer(1, 3, 2), 40);
  EXPECT_EQ(table.LineLayer(1, 3, 3), -1);
  EXPECT_EQ(table.FaceLayer(6, 4, 5, 6, 7, 8), 12);
  EXPECT_EQ(table.FaceLayer(6, 4, 5, 6, 7, 9), -1);
  EXPECT_EQ(table.CharLayer(3, 2), 7);
  EXPECT_EQ(table.SymbolLayer(3, 5), 7);
  EXPECT_EQ(table.SymbolLayer(3, 2), -1);  // a char class is no symbol class
  EXPECT_EQ(table.LineLayer(255, 1, 1), -1);
  EXPECT_EQ(table.Layers(), (std::vector<int>{7, 12, 40, 41}));
  EXPECT_EQ(table.FirstKey(7), MakeLayerKey(3, 2, 2, 2, 0, 0, RecordType::kChar));
  // Columns a line does not use are filled from those it does: C1 = 3 stands in all three C places
  // and P1 = 2 in both P places.
  EXPECT_EQ(table.FirstKey(40), MakeLayerKey(1, 3, 3, 3, 2, 2, RecordType::kLine));
  // Layer 41 loses the lookup to layer 40 but is still listed, with the same key.
  EXPECT_EQ(table.FirstKey(41), table.FirstKey(40));
  EXPECT_EQ(table.FirstKey(50), -1);
  EXPECT_EQ(table.FirstKey(256), -1);
  EXPECT_EQ(table.Contents(7), "marks");  // each row replaces the text
  EXPECT_EQ(table.Contents(51), "");
}

TEST_F(LayerTableTest, MissingFileOrColumnsFailAndAMissingContentsColumnThrows) {
  EXPECT_FALSE(table.Load("absent.csv"));
  write("no_p2.csv", "LFMTC,C1,C2,C3,P1,KDF2LNO,TYPE,CONTENTS\n1,1,1,1,1,4,line,x\n");
  EXPECT_FALSE(table.Load("no_p2.csv"));
  write("no_contents.csv", "LFMTC,C1,C2,C3,P1,P2,KDF2LNO,TYPE\n1,1,1,1,1,1,4,line\n");
  EXPECT_THROW(table.Load("no_contents.csv"), CnCSV2::Exception);
  // With no rows, the CONTENTS column is not needed, so this header loads although the same one
  // with a row throws.
  write("empty.csv", "LFMTC,C1,C2,C3,P1,P2,KDF2LNO,TYPE\n");
  EXPECT_TRUE(table.Load("empty.csv"));
  EXPECT_TRUE(table.Layers().empty());
}

TEST_F(LayerTableTest, LoadingAgainStartsFromAnEmptyTable) {
  write("a.csv", "LFMTC,C1,C2,C3,P1,P2,KDF2LNO,TYPE,CONTENTS\n1,1,1,1,1,1,4,line,x\n");
  write("b.csv", "LFMTC,C1,C2,C3,P1,P2,KDF2LNO,TYPE,CONTENTS\n1,2,1,1,1,1,5,line,y\n");
  ASSERT_TRUE(table.Load("a.csv"));
  ASSERT_TRUE(table.Load("b.csv"));
  // The class of the first file must be gone from the lookup as well as from the layer list.
  EXPECT_EQ(table.LineLayer(1, 1, 1), -1);
  EXPECT_EQ(table.Layers(), std::vector<int>{5});
  EXPECT_EQ(table.FirstKey(4), -1);
}

}  // namespace
}  // namespace tilewright
