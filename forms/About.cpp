#include "About.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(TComponent* owner) : TForm(owner) {
    SetName(QStringLiteral("AboutBox"));
}
