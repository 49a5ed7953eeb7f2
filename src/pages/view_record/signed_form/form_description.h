#pragma once

#include "utils/message_bars.h"

#include <QList>
#include <QString>

#include <optional>

// What tells one signed form from another, as data: its table and
// statements, its signature pads, its own columns, its messages, and how its
// PDF is paged and named. A form is such a description plus its layout (the
// page's content and the PDF's blocks); the load, the save, the pads, the
// e-mail test, the export and the desktop file are the machinery's.

// One signer: the pad's caption (on screen and in the PDF), the column that
// stores the signature and the insert's parameter that carries it.
struct PadDescription {
    QString caption;
    QString column;
    QString parameter;
};

// A stored text of the form's own: read from `column` into the input of
// that name, sent by the insert as `parameter`.
struct FormColumn {
    QString column;
    QString parameter;
};

// Where the page's head shows the patient's name, in the heading style at
// 18 and cut with "…" where its room runs out.
enum class HeadName {
    None,
    BeforeAction, // in the title's row, between the title and the action slot
    UnderTitle,   // a second row under the title, indented 25; the action slot ends the title's row
    UnderTitleBeforeAction, // the same second row, ending in the action slot
};

enum class PdfPaging {
    SinglePages, // each page one fixed A4 sheet, 2 cm margins
    Flowing,     // one sequence of A4 sheets, 60 pt margins
};

struct FormDescription {
    QString title; // may hold a line break
    QString table;
    // Empty: "SELECT * FROM " + table + " WHERE PatientID = :pxID;".
    QString selectSql;
    QString insertSql;
    // The patient's pad first. Its stored signature makes the form signed.
    QList<PadDescription> pads;
    QList<FormColumn> columns;

    // The form's own input checks run before the pad check instead of after.
    bool inputsCheckedFirst = false;

    QString successMessage = QStringLiteral("Form saved successfully!");
    // The save results' style: plain on most forms.
    SnackBar::Style saveMessageStyle = SnackBar::Style::Plain;
    // When set, every failed insert shows this text instead of the size
    // message or the server's error.
    std::optional<QString> saveFailureText;

    // The screen's signature row: a name block before the pads, and how the
    // row's items line up.
    bool nameBlock = true;
    Qt::Alignment rowAlignment = Qt::AlignBottom;
    Qt::Alignment pdfRowAlignment = Qt::AlignBottom;
    HeadName headName = HeadName::None;
    // Before the action slot, after a name shown before it.
    int headNameGap = 0;
    // Headings keep to one line, one too long for its width ending in "…".
    bool headingsElided = false;
    // Pads still shown are cleared when the page closes.
    bool clearPadsOnClose = false;

    QString pdfSuffix;
    PdfPaging pdfPaging = PdfPaging::SinglePages;
    // The export's error text when there is no profile folder.
    QString missingProfileText = QStringLiteral("USERPROFILE not found");

    QString select() const
    {
        return selectSql.isEmpty() ? QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE PatientID = :pxID;")
                                   : selectSql;
    }
    // The refusal of a save with an empty pad.
    QString padMissingMessage() const
    {
        return pads.size() > 1 ? QStringLiteral("Please affix all required signatures")
                               : QStringLiteral("Patient signature is required");
    }
};
