// The bitmap slider's mapping between positions and thumb pixels, over the
// 207-pixel channel and the 41-pixel thumb, for ordinary, whole-int32, empty
// and inverted ranges.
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

}  // namespace
