/*
 * Shows an image through a small widget that reads the picture straight from its control when
 * painting, so a new picture needs no more than a repaint request.
 */
#include "TImage.h"

#include <QPainter>

class ImageWidget : public QWidget {
public:
    ImageWidget() { setFocusPolicy(Qt::NoFocus); }
    TImage* image = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        // Without a picture nothing is drawn.
        if (!image || image->m_picture.isNull())
            return;
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), image->m_picture);
    }
};

namespace {
ImageWidget* newImageWidget() {
    return new ImageWidget;
}
}  // namespace

TImage::TImage(TComponent* owner) : TControl(owner, newImageWidget()) {
    static_cast<ImageWidget*>(Widget())->image = this;
}

void TImage::SetPicture(const QImage& picture) {
    m_picture = picture;
    if (Widget())
        Widget()->update();
}
