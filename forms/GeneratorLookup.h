#pragma once

#include <QString>
#include <optional>

class TComponent;
class TDataSet;

// The pure steps of computing a row's generator value, kept apart from the
// form so they can be tested and fuzzed on their own.
namespace GeneratorLookup {

// Upper-cases the letters a to z only; every other character stays as it is.
QString UpperCaseAscii(const QString& text);

// The name less its first "." and everything after it.
QString CutAtFirstDot(const QString& name);

// The name without blanks at its ends when it is a plain identifier (an ASCII
// letter, then ASCII letters, digits or underscores); nothing otherwise. Only
// such names may enter SQL, so no text typed into a row can change what the
// lookup statement does.
std::optional<QString> PlainIdentifier(const QString& name);

// The one-line query for the largest value of `field` in `table`, the field
// named through its table so that no word SQL knows as a constant can stand
// for it; both must already be plain identifiers.
QString MaxStatement(const QString& table, const QString& field);

// What happens to a NUMORA row before it is posted: its TABLENAME (field 0)
// upper-cased in the row, and its GEN (field 2) set to one more than the
// largest value of the field that FIELDNAME (field 1) names in the table that
// TABLENAME names, less any extension. The lookup runs on the dataset's own
// database through a query owned by `owner`. A name that is no plain
// identifier fails before any statement is sent; every failure propagates.
void SetGeneratorValue(TDataSet& table, TComponent* owner);

}  // namespace GeneratorLookup
