#pragma once
#include <QPointF>

// The demonstration stage of the how-it-works step is a pure function of time: an eight-second
// loop in which a modifier is double-tapped, the pill comes up, the pointer marks a plan card,
// a comment is typed and saved, the review panel slides in and the batch is sent. Nothing is
// animated by the toolkit; every frame is computed here from `t` alone and painted by
// StagePainter.
namespace stage {

inline constexpr double width = 384;  // points
inline constexpr double height = 236; // points
inline constexpr double loop = 8;     // seconds
// The still frame shown when the desktop asks for reduced motion: the pointer has just
// clicked the highlighted card.
inline constexpr double stillTime = 3.55;

// The comment typed into the card, one character at a time.
inline constexpr int commentLength = 35;

// The stage's easing, named as the timeline below uses it; the curves are the control kit's.
double clamp01(double x);
// Linear progress from time a to time b, held at 0 before a and at 1 after b.
double ramp(double t, double a, double b);
// Every entrance eases out on this.
double easeOutCubic(double x);
// The pointer's travel.
double easeInOutQuad(double p);

// Everything that moves on the stage at one moment. Visibilities and entrances run 0 to 1;
// an element outside its window has visibility 0 but keeps its place in the frame.
struct Frame {
    double t = 0;

    // The step's rows: which of the four is lit and how far its progress bar has run.
    int activeRow = 0;
    double rowProgress = 0;

    double pageOpacity = 1;

    // The two key caps of the double-tap (only drawn when a tap key is shown).
    double keys = 0; // k
    bool firstKeyDown = false;
    bool secondKeyDown = false;

    double pillEntrance = 0; // p: drop, scale and (before the exit) opacity
    double pillOpacity = 0;
    int count = 0; // the pill's count badge; 0 while it is not shown

    double holdBadge = 0;

    double pointer = 0;
    QPointF pointerAt{70, 215}; // top left corner of the pointer glyph
    bool clicking = false;

    double highlight = 0;
    bool marked = false; // the highlight's stronger look after the click

    double card = 0;
    int typed = 0; // characters of the comment shown
    bool caret = false;
    bool savePressed = false;

    double panelEntrance = 0; // q: slide and opacity
    double panel = 0;
    bool threadOn = false; // the first thread row is selected
    bool sendPressed = false;

    double toast = 0;
};

// The frame at `t` seconds into the loop (0 <= t < 8; other finite times follow the same
// formulas, a time that is not finite is read as 0).
Frame frameAt(double t);

// Whether two frames put the same picture on the stage: every field but the time and the
// step's row progress, which the stage does not draw. Many frames of the loop hold still
// (a pause between phases, a card waiting for its next character): those need no redraw.
bool sameLook(const Frame& a, const Frame& b);

// The stage time for a clock reading: seconds since the loop started, wrapped into the loop.
double loopTime(double secondsSinceStart);

} // namespace stage
