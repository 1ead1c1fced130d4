#include "MainForm.h"

void TForm1::Table1BeforePost(TDataSet*) {}
