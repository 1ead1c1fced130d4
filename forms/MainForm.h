#pragma once

#include "classlib/TDBGrid.h"
#include "classlib/TDataSource.h"
#include "classlib/TEdit.h"
#include "classlib/TForm.h"
#include "classlib/TLabel.h"
#include "classlib/TMainMenu.h"
#include "classlib/TPanel.h"
#include "classlib/TSpeedButton.h"
#include "classlib/TTable.h"

// The main window: a box for a database alias or path with its "open"
// button, the grid over NUMORA, and the File and "?" menus.
class TForm1 : public TForm {
public:
    // Builds the form's stored description.
    explicit TForm1(TComponent* owner);

    const char* ClassName() const override { return "TForm1"; }

    TPanel* Panel1;
    TTable* Table1;
    TDataSource* DataSource1;
    TDBGrid* DBGrid1;
    TMainMenu* MainMenu1;
    TMenuItem* File1;
    TMenuItem* Exit1;
    TMenuItem* N1;
    TMenuItem* AboutTNumoraTable1;
    TEdit* EditDBName;
    TLabel* Label1;
    TSpeedButton* SpeedButton1;

    void AboutTNumoraTable1Click(TObject* Sender);
    void Table1BeforePost(TDataSet* DataSet);
    void Exit1Click(TObject* Sender);
    void SpeedButton1Click(TObject* Sender);
};

extern TForm1* Form1;
