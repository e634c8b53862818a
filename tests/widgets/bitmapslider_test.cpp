// The bitmap slider's mapping between positions and thumb pixels, over the
// 207-pixel channel and the 41-pixel thumb, for ordinary, whole-int32, empty
// and inverted ranges, and the values of pixels over signed ranges.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/ui/resource.h"
#include "widgets/bitmapslider.h"

extern "C" int ostrel_program_pictures_lookup(unsigned id, const wchar_t* name, const unsigned char** data,
                                              unsigned* size);

namespace {

class Slider : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterProgramResources(ostrel_program_pictures_lookup);
        ASSERT_TRUE(slider.SetBitmapChannel(IDB_SLIDER_CHANNEL, 0, TRUE, SLIDER_KEY_FROM_PIXEL, 0, 0));
        ASSERT_TRUE(slider.SetBitmapThumb(IDB_SLIDER_THUMB, 0, TRUE, SLIDER_KEY_FROM_PIXEL, 0, 0));
    }
    void TearDown() override { RegisterProgramResources(nullptr); }
    CBitmapSlider slider;
};

TEST_F(Slider, PicturesGiveTheChannelAndThumbWidthsAndAMissingOneIsRefused) {
    EXPECT_EQ(slider.ChannelWidth(), 207);
    EXPECT_EQ(slider.ThumbWidth(), 41);
    CBitmapSlider other;
    EXPECT_FALSE(other.SetBitmapThumb(136, 0, TRUE, SLIDER_KEY_FROM_PIXEL, 0, 0));
    EXPECT_TRUE(other.SetBitmapChannel(0, 0, FALSE, 0, 0, 0)) << "id 0 forgets the channel";
}

TEST_F(Slider, PositionsMapToPixelsAndBackInsideTheRange) {
    struct Case {
        int min, max;
        int pos;        // set
        int expectPos;  // after clamping
        int pixel;      // thumb centre
    };
    const std::vector<Case> cases = {
        {0, 100, 0, 0, 20},
        {0, 100, 100, 100, 186},
        {0, 100, 50, 50, 103},
        {0, 100, 150, 100, 186},
        {0, 100, -3, 0, 20},
        {INT_MIN, INT_MAX, INT_MIN, INT_MIN, 20},
        {INT_MIN, INT_MAX, INT_MAX, INT_MAX, 186},
        {INT_MIN, INT_MAX, 0, 0, 103},
        {5, 5, 7, 5, 20},      // empty range: the left end, the minimum
        {10, -10, 3, 10, 20},  // inverted range: the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " pos " << c.pos);
        slider.SetRange(c.min, c.max);
        slider.SetPos(c.pos);
        EXPECT_EQ(slider.GetPos(), c.expectPos);
        EXPECT_EQ(slider.PosToPixel(slider.GetPos()), c.pixel);
        const int back = slider.PixelToPos(c.pixel);
        EXPECT_GE(back, c.min);
        EXPECT_LE(back, c.max > c.min ? c.max : c.min);
    }
    slider.SetRange(0, 100);
    EXPECT_EQ(slider.PixelToPos(0), 0) << "left of the travel";
    EXPECT_EQ(slider.PixelToPos(500), 100) << "right of the travel";
    EXPECT_EQ(slider.PixelToPos(103), 50);
}

// A thumb pixel gives minimum + its share of the range, truncated toward zero:
// left of zero a pixel just past a whole value gives the value nearer zero.
TEST_F(Slider, PixelsGiveValuesTruncatedTowardZeroOverSignedRanges) {
    struct Case {
        int min, max;
        int pixel;
        int pos;
    };
    const std::vector<Case> cases = {
        {-30, 30, 20, -30},
        {-30, 30, 21, -29},
        {-30, 30, 40, -22},
        {-30, 30, 60, -15},
        {-30, 30, 80, -8},
        {-30, 30, 95, -2},
        {-30, 30, 103, 0},
        {-30, 30, 104, 0},
        {-30, 30, 150, 16},
        {-30, 30, 186, 30},
        {-100, -10, 20, -100},
        {-100, -10, 21, -99},
        {-100, -10, 100, -56},
        {-100, -10, 185, -10},
        {-5, 5, 21, -4},
        {-5, 5, 36, -4},
        {-5, 5, 37, -3},
        {-5, 5, 120, 1},
        {INT_MIN, INT_MAX, 21, -2121610351},
        {INT_MIN, INT_MAX, 102, -25873297},
        {INT_MIN, INT_MAX, 104, 25873296},
        {INT_MIN, INT_MAX, 185, 2121610350},
        {10, 20, 21, 10},
        {10, 20, 60, 12},
        {10, 20, 185, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " pixel " << c.pixel);
        slider.SetRange(c.min, c.max);
        EXPECT_EQ(slider.PixelToPos(c.pixel), c.pos);
    }
}

}  // namespace
