#pragma once

#include "classlib/TForm.h"

// The about box, shown modally from the main window's "?" menu.
class TAboutBox : public TForm {
public:
    explicit TAboutBox(TComponent* owner);

    const char* ClassName() const override { return "TAboutBox"; }
};

extern TAboutBox* AboutBox;
