// Helpers of the editor tests: texts drawn into popup faces, held presses,
// drags, and the program's own pictures (the slider's channel and thumb).
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/resource.h"
#include "platform/ui/window.h"
#include "popup_fixture.h"

extern "C" int ostrel_program_pictures_lookup(unsigned id, const wchar_t* name, const unsigned char** data,
                                              unsigned* size);

inline void UseProgramPictures() {
    RegisterProgramResources(ostrel_program_pictures_lookup);
}

// Collects the texts of one colour drawn into memory pictures (popup faces).
class FaceTextWatch {
public:
    explicit FaceTextWatch(COLORREF colour) {
        SetTextDrawHook([this, colour](const TextDrawRecord& r) {
            if (r.color != colour || r.window != nullptr)
                return;
            std::lock_guard g(lock_);
            draws_.push_back(r);
        });
    }
    ~FaceTextWatch() { SetTextDrawHook(nullptr); }
    FaceTextWatch(const FaceTextWatch&) = delete;
    FaceTextWatch& operator=(const FaceTextWatch&) = delete;

    // The last text drawn, or empty.
    TextDrawRecord Last() {
        ui::WaitIdle();
        std::lock_guard g(lock_);
        return draws_.empty() ? TextDrawRecord{} : draws_.back();
    }
    std::vector<TextDrawRecord> All() {
        ui::WaitIdle();
        std::lock_guard g(lock_);
        return draws_;
    }

private:
    std::mutex lock_;
    std::vector<TextDrawRecord> draws_;
};

constexpr COLORREF FACE_WHITE = 0x00FFFFFF;
constexpr COLORREF FACE_BLUE = 0x00FF0000;

inline POINT RectCentre(const RECT& r) {
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Holds a touch on a point for ms of the manual clock, then lets go.
inline void HoldAt(POINT p, DWORD ms) {
    ui::InjectPointer(ui::Pointer::Down, p.x, p.y);
    ui::WaitIdle();
    ui::AdvanceClock(ms);
    ui::InjectPointer(ui::Pointer::Up, p.x, p.y);
    ui::WaitIdle();
}

// A drag from one screen point to another through the given x values.
inline void DragThrough(int y, const std::vector<int>& xs) {
    ui::InjectPointer(ui::Pointer::Down, xs.front(), y);
    ui::WaitIdle();
    for (size_t i = 1; i < xs.size(); ++i) {
        ui::InjectPointer(ui::Pointer::Move, xs[i], y);
        ui::WaitIdle();
    }
    ui::InjectPointer(ui::Pointer::Up, xs.back(), y);
    ui::WaitIdle();
}
