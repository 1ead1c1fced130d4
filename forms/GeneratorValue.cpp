#include "GeneratorLookup.h"
#include "MainForm.h"

// The dataset is always Table1; the lookup's query belongs to the form.
void TForm1::Table1BeforePost(TDataSet*) {
    GeneratorLookup::SetGeneratorValue(*Table1, this);
}
