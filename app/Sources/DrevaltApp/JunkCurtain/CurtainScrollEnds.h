#pragma once

// Whether more of the curtain's content lies beyond either end of the visible stretch. The
// indicators stay away while the content overflows by 8 or less, and each hides once its end
// is within 6.
struct CurtainScrollEnds {
    bool back = false;
    bool forward = false;

    static CurtainScrollEnds of(double offset, double contentLength, double viewportLength)
    {
        const double maxOffset = contentLength - viewportLength > 0 ? contentLength - viewportLength : 0;
        return { maxOffset > 8 && offset > 6, maxOffset > 8 && offset < maxOffset - 6 };
    }
    bool operator==(const CurtainScrollEnds &) const = default;
};
