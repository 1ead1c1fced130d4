#pragma once

#include "classlib/TButton.h"
#include "classlib/TForm.h"
#include "classlib/TImage.h"
#include "classlib/TLabel.h"
#include "classlib/TPanel.h"

// The about box, shown modally from the main window's "?" menu. All it has is
// its stored description; showing and closing are the form's own.
class TAboutBox : public TForm {
public:
    // Builds the form's stored description.
    explicit TAboutBox(TComponent* owner);

    const char* ClassName() const override { return "TAboutBox"; }

    TPanel* Panel1;
    TImage* ProgramIcon;
    TLabel* ProductName;
    TLabel* Version;
    TLabel* Copyright;
    TLabel* Comments;
    TButton* OKButton;
};

extern TAboutBox* AboutBox;
