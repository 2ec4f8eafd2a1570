// Draw requests merge while they wait; lent surfaces are taken, put back and borrowed.
#include "../window/draw_requests.h"

#include <gtest/gtest.h>

#include <QImage>

#include "platform/ui/gdi_context.h"

using pictora::DrawRequest;
using pictora::DrawRequestQueue;
using pictora::SurfaceQueue;

namespace {

DrawRequest request(std::uint32_t flags, int kick) {
  DrawRequest r;
  r.flags = flags;
  r.kick = kick;
  return r;
}

TEST(DrawRequestQueueTest, UnkickedRequestsMergeIntoOneWithEachPayloadsLastValue) {
  DrawRequestQueue q;
  DrawRequest scale = request(DrawRequest::kScale, 0);
  scale.scale = 3.0;
  DrawRequest centre = request(DrawRequest::kCentre, 0);
  centre.centre = MapCoord{5, 6};
  centre.fullQuality = 0;
  DrawRequest move = request(DrawRequest::kMove, 1);
  move.moveMode = 1;
  move.fullQuality = 0;
  move.dx = 7;
  move.dy = -2;
  // Differs from move in its kick and dx only. It goes in first with 9 and move comes later with
  // 7, so the merged request must hold 7, not 9 or the sum 16.
  DrawRequest move2 = move;
  move2.kick = 0;
  move2.dx = 9;
  EXPECT_EQ(q.Add(scale), 1);
  EXPECT_EQ(q.Add(move2), 1);
  EXPECT_EQ(q.Add(centre), 1);
  EXPECT_EQ(q.Add(move), 1);
  EXPECT_EQ(q.CountKicked(), 1);
  const DrawRequest r = q.RemoveHead();
  // One removal empties the queue, though each of the four calls to Add returned 1: that result
  // says the request was taken, not that it made a new entry.
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(r.flags, DrawRequest::kScale | DrawRequest::kCentre | DrawRequest::kMove);
  EXPECT_EQ(r.kick, 1);
  EXPECT_EQ(r.moveMode, 1);
  EXPECT_EQ(r.fullQuality, 0);
  EXPECT_EQ(r.scale, 3.0);
  EXPECT_EQ(r.centre.x, 5);
  EXPECT_EQ(r.dx, 7) << "a second move replaces the first, it is not added to it";
}

TEST(DrawRequestQueueTest, ViewVectorsMergeByTheirValidComponents) {
  DrawRequestQueue q;
  DrawRequest rotate = request(DrawRequest::kViewVector, 0);
  rotate.viewVector = VPMoveVector{0.5, 0.0, VPMoveVector::kRotationValid};
  DrawRequest tilt = request(DrawRequest::kViewVector, 0);
  // The rotation of 9.0 is not flagged valid, so the merge must leave the 0.5 already waiting.
  tilt.viewVector = VPMoveVector{9.0, 0.25, VPMoveVector::kTiltValid};
  q.Add(rotate);
  q.Add(tilt);
  const DrawRequest r = q.RemoveHead();
  EXPECT_EQ(r.viewVector.valid, VPMoveVector::kRotationValid | VPMoveVector::kTiltValid);
  EXPECT_EQ(r.viewVector.rotation, 0.5);
  EXPECT_EQ(r.viewVector.tilt, 0.25);
}

TEST(DrawRequestQueueTest, ARedrawBehindAKickedRedrawIsDropped) {
  DrawRequestQueue q;
  EXPECT_EQ(q.Add(request(0, 1)), 1);
  EXPECT_EQ(q.Add(request(0, 1)), 0);
  EXPECT_EQ(q.CountKicked(), 1);
  EXPECT_EQ(q.Add(request(DrawRequest::kScale, 1)), 1);
  EXPECT_EQ(q.Add(request(0, 1)), 1) << "behind a kicked request with flags it is appended";
  EXPECT_EQ(q.Add(request(0, 0)), 0) << "unkicked or not, a plain redraw adds nothing there";
  EXPECT_EQ(q.Add(request(DrawRequest::kGrayMode, 0)), 1);
  // Kicked so far: the first redraw, the scale request and the redraw behind it. The two refused
  // redraws left no entry, and the gray-mode request is the unkicked tail.
  EXPECT_EQ(q.CountKicked(), 3);
  EXPECT_TRUE(q.HasUnkickedTail());
}

struct Surfaces : ::testing::Test {
  QImage images[3] = {QImage(4, 4, QImage::Format_RGB32), QImage(4, 4, QImage::Format_RGB32),
                      QImage(4, 4, QImage::Format_RGB32)};
  platform::ui::DeviceContext a{images[0]}, b{images[1]}, c{images[2]};
  SurfaceQueue q;
};

TEST_F(Surfaces, TakingFallsBackToTheOtherOfTwoWhenOneIsBorrowed) {
  q.AddPair(&a, &b);  // a is the newest
  ASSERT_EQ(q.Lock(false), &a);
  EXPECT_EQ(q.Lock(false), nullptr) << "one borrower at a time";
  q.BeginDraw();
  EXPECT_EQ(q.TakeOldest(true, true), &b);
  q.PutOldest(&b, true);
  q.BeginDraw();
  EXPECT_EQ(q.TakeNewest(false, true), nullptr) << "the newest is borrowed";
  // Neither of the two draws begun above may still be pending here, since one left over would keep
  // the queue busy.
  EXPECT_TRUE(q.isIdle()) << "a draw that found no surface is ended";
  q.Unlock(&a);
  // Three surfaces with the tail borrowed: no fallback.
  q.AddPair(&c, nullptr);
  q.Unlock(q.Lock(false));
  SurfaceQueue three;
  three.AddPair(&a, &b);
  three.AddPair(&c, nullptr);
  // Borrow the tail by making it the newest, then the oldest again.
  EXPECT_EQ(three.TakeOldest(false, false), &c);
  // c joined at the oldest end. Put back as the newest it is the one Lock lends, and with a and b
  // also in the queue no other surface replaces it.
  three.PutNewest(&c, false);
  ASSERT_EQ(three.Lock(false), &c);
  EXPECT_EQ(three.TakeNewest(true, false), nullptr) << "the fallback needs exactly two surfaces";
}

TEST_F(Surfaces, TheIdleEventFollowsThePendingDraws) {
  q.AddPair(&a, &b);
  q.BeginDraw();
  q.BeginDraw();
  // Draws are counted: one end for two begins leaves the queue busy.
  q.EndDraw();
  EXPECT_FALSE(q.isIdle());
  q.EndDraw();
  EXPECT_TRUE(q.isIdle());
  EXPECT_EQ(q.Lock(true), &a);
  q.RemoveAll(false);
  // The borrower gives back a surface that the queue has dropped meanwhile; this must not put it
  // back, so the next Lock finds nothing.
  q.Unlock(&a);
  EXPECT_EQ(q.Lock(false), nullptr);
}

}  // namespace
