// The rule both faces fit the first page's background by: a page is painted from a picture
// made for its size, never from the picture's own 1600 x 1200 held in memory. A page no
// larger than the copy drawn at the window's stored size is stretched from that copy; a
// larger one from the picture itself.
#pragma once

struct TPictureSize {
    int Width;
    int Height;
};

enum class TBackgroundSource { None, ShownCopy, Picture };

// `shownCopy` is the copy's size, {0, 0} when there is none.
inline TBackgroundSource BackgroundSourceFor(TPictureSize page, TPictureSize shownCopy) {
    if (page.Width <= 0 || page.Height <= 0) {
        return TBackgroundSource::None;
    }
    if (shownCopy.Width > 0 && shownCopy.Height > 0 && page.Width <= shownCopy.Width &&
        page.Height <= shownCopy.Height) {
        return TBackgroundSource::ShownCopy;
    }
    return TBackgroundSource::Picture;
}
