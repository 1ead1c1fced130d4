#pragma once

#include "TControl.h"

#include <QImage>

// A picture drawn unscaled with its top-left corner at the control's; the
// rest of the area shows what lies behind.
class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);

    const char* ClassName() const override { return "TImage"; }

    const QImage& Picture() const { return m_picture; }
    void SetPicture(const QImage& picture);

private:
    friend class ImageWidget;
    QImage m_picture;
};
