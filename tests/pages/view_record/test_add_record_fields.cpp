#include "pages/view_record/add_record_fields.h"
#include "utils/fonts.h"

#include "support/heap_use.h"
#include "support/program_palette.h"
#include "support/task_runner.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

// The field rows of the record dialogs, opened and closed as a dialog is.
class TestAddRecordFields final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        Fonts::loadAll();
        useProgramPalette();
    }
    void aClosedRowLeavesNoMemory();
};

// A date row with its picker button, shown, drawn plain, under the pointer
// and disabled, then closed: once the first rows have filled the toolkit's
// caches, closing one leaves next to nothing behind. The button's icon was a
// picture drawn anew for every row, and the icon kept each picture and its
// hover and disabled forms in the toolkit's picture cache, under keys no later
// row asked for: about 6 kB per row.
void TestAddRecordFields::aClosedRowLeavesNoMemory()
{
    using AddRecordFields::Glyph;
    auto open = []() -> QWidget * {
        auto *row = new AddRecordFields::FieldRow(Glyph::Calendar, QStringLiteral("Date"), Fonts::poppins(14), nullptr);
        QToolButton *pick = row->addTrailingButton(Glyph::DropDown, QStringLiteral("datePickerButton"));
        row->resize(320, 70);
        row->show();
        QCoreApplication::processEvents();
        row->grab();
        QTest::mouseMove(pick);
        row->grab();
        pick->setEnabled(false);
        row->grab();
        return row;
    };
    const double perRow = heapKeptPerPage(50, 100, open);
    QVERIFY2(perRow < 1000, qPrintable(QStringLiteral("%1 bytes kept per row closed").arg(perRow)));
}

QTEST_MAIN(TestAddRecordFields)
#include "test_add_record_fields.moc"
