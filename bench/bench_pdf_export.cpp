// The longest form's PDF, the five-page orthodontic contract, against a
// plain QPdfWriter drawing the same texts and pictures in the same places.
//
// The export runs as the user starts it (the e-mail icon of a signed
// contract) and ends with the file closed on the desktop. The baseline
// learns what the export's file holds, line by line, with the size, and the
// signature's box (pdftohtml), then writes that with nothing but a QPdfWriter
// and a QPainter: the font read from the same file, one drawText per line,
// one drawImage per picture, one fillRect per rule over a caption (the
// signature's, "Patient Name" and "Date": pdftohtml reports no rules, so
// they are placed from their captions), into a file of its own. Runs
// alternate in pairs; the median of the pairs' ratios is the figure.
// Target: at most 1.3.

#include "infra/sql_params.h"
#include "pages/view_record/dental_forms/orthodontic_contract.h"
#include "pages/view_record/signed_form/signed_form_state.h"
#include "utils/assets.h"

#include "support/test_db.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr int kPatient = 7;
constexpr int kPairs = 21;
const QString kName = QStringLiteral("Maria Santos Dela Cruz");

// A signature as a pad leaves it: black strokes on a transparent PNG.
QByteArray signaturePng()
{
    QImage image(400, 160, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath stroke(QPointF(20, 90));
    for (int i = 1; i < 12; ++i)
        stroke.lineTo(20 + i * 30, 80 + ((i % 2) ? -1 : 1) * (20 + (i * 7) % 30));
    p.drawPath(stroke);
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 30000) {
            std::fprintf(stderr, "the contract did not load\n");
            std::exit(1);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
}

// What the export's file holds, as the baseline redraws it (points, page
// top-left origin).
struct Line {
    int page = 0;
    QPointF topLeft;
    qreal points = 10;
    QString text;
};
struct Picture {
    int page = 0;
    QRectF box;
};
struct Rule {
    int page = 0;
    QRectF box;
};
struct Content {
    int pages = 0;
    std::vector<Line> lines;
    std::vector<Picture> pictures;
    std::vector<Rule> rules;
};

// The export draws a rule 0.8 points thick right over each caption of the
// signature row: 150 points over the signature's, 100 over the others.
void placeRules(Content &content, const std::vector<qreal> &widths)
{
    for (size_t i = 0; i < content.lines.size(); ++i) {
        const Line &line = content.lines[i];
        qreal length = 0;
        if (line.text == QLatin1String("Patient Name") || line.text == QLatin1String("Date"))
            length = 100;
        for (const Picture &p : content.pictures) {
            if (p.page == line.page && line.topLeft.y() > p.box.bottom() && line.topLeft.y() < p.box.bottom() + 20
                && line.topLeft.x() >= p.box.left() - 1 && line.topLeft.x() < p.box.right())
                length = 150;
        }
        if (length == 0)
            continue;
        const qreal centre = line.topLeft.x() + widths[i] / 2;
        content.rules.push_back({line.page, QRectF(centre - length / 2, line.topLeft.y() - 0.8, length, 0.8)});
    }
}

Content readContent(const QString &pdf, const QString &scratch)
{
    QProcess tool;
    tool.setWorkingDirectory(scratch);
    tool.start(QStringLiteral("pdftohtml"),
               {QStringLiteral("-xml"), QStringLiteral("-zoom"), QStringLiteral("1"), QStringLiteral("-q"),
                QStringLiteral("-nodrm"), pdf, QDir(scratch).filePath(QStringLiteral("content"))});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
        std::fprintf(stderr, "pdftohtml failed (poppler-utils is needed)\n");
        std::exit(1);
    }
    QFile xml(QDir(scratch).filePath(QStringLiteral("content.xml")));
    xml.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&xml);
    Content content;
    std::vector<qreal> widths;
    QMap<QString, qreal> sizes;
    int page = 0;
    while (!reader.atEnd()) {
        if (!reader.readNextStartElement())
            continue;
        const auto a = reader.attributes();
        const auto number = [&](const char *name) { return a.value(QLatin1String(name)).toDouble(); };
        if (reader.name() == QLatin1String("page")) {
            page = int(number("number"));
            content.pages = std::max(content.pages, page);
        } else if (reader.name() == QLatin1String("fontspec")) {
            sizes.insert(a.value(QLatin1String("id")).toString(), number("size"));
        } else if (reader.name() == QLatin1String("image")) {
            content.pictures.push_back({page, QRectF(number("left"), number("top"), number("width"), number("height"))});
        } else if (reader.name() == QLatin1String("text")) {
            Line line;
            line.page = page;
            line.topLeft = QPointF(number("left"), number("top"));
            line.points = sizes.value(a.value(QLatin1String("font")).toString(), 10);
            widths.push_back(number("width"));
            line.text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            content.lines.push_back(line);
        }
    }
    placeRules(content, widths);
    return content;
}

// The plain writer: the same font file, the same lines, the same picture,
// into the file at `path` or, with `durable`, into memory and then to the
// file through QSaveFile as the export saves (its commit waits until the
// disk has the file).
void writePlain(const Content &content, const QByteArray &signature, const QString &path, bool durable = false)
{
    QFile fontFile(Assets::path(QStringLiteral("fonts/Poppins-Regular.ttf")));
    fontFile.open(QIODevice::ReadOnly);
    const int fontId = QFontDatabase::addApplicationFontFromData(fontFile.readAll());
    const QString family = QFontDatabase::applicationFontFamilies(fontId).value(0);
    const QImage picture = QImage::fromData(signature);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    std::optional<QPdfWriter> into;
    if (durable)
        into.emplace(&buffer);
    else
        into.emplace(path);
    QPdfWriter &writer = *into;
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Point));
    QPainter painter(&writer);
    painter.setPen(Qt::black);
    for (int page = 1; page <= content.pages; ++page) {
        if (page > 1)
            writer.newPage();
        for (const Line &line : content.lines) {
            if (line.page != page)
                continue;
            QFont font(family);
            font.setPointSizeF(line.points);
            font.setHintingPreference(QFont::PreferNoHinting);
            painter.setFont(font);
            painter.drawText(line.topLeft + QPointF(0, QFontMetricsF(font, &writer).ascent()), line.text);
        }
        for (const Picture &p : content.pictures)
            if (p.page == page)
                painter.drawImage(p.box, picture);
        for (const Rule &r : content.rules)
            if (r.page == page)
                painter.fillRect(r.box, Qt::black);
    }
    painter.end();
    QFontDatabase::removeApplicationFont(fontId);
    if (durable) {
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.commit();
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double msSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Took {
    double wallMs = 0;
    double cpuMs = 0;
};

// Wall and CPU time of `run`.
Took timed(const std::function<void()> &run)
{
    const double cpuStart = cpuMs();
    QElapsedTimer clock;
    clock.start();
    run();
    return {msSince(clock), cpuMs() - cpuStart};
}

void printRatio(const char *what, std::vector<double> ratios)
{
    std::sort(ratios.begin(), ratios.end());
    const double ratio = median(ratios);
    std::printf("%s: median %.3f (min %.3f, max %.3f)\n", what, ratio, ratios.front(), ratios.back());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    QTemporaryDir profile;
    QDir(profile.path()).mkdir(QStringLiteral("Desktop"));
    qputenv("USERPROFILE", profile.path().toLocal8Bit());
    const QString exported = QDir(profile.path()).filePath(QStringLiteral("Desktop/") + kName + QStringLiteral("_ortho.pdf"));

    TestDatabase db;
    db.useService();
    const QByteArray signature = signaturePng();
    // Signed after the cut-over: the current, five-page wording.
    db.exec(SqlParams::bind(QStringLiteral("INSERT INTO orthoContract (PatientID, pxSignature, signDate, totalPackage,"
                                           " downpayment, monthly, treatmentTime) VALUES (:id, :sig, '2026-03-02',"
                                           " '85,000.00', '15,000.00', '3,500.00', '24 months')"),
                            {{QStringLiteral("id"), kPatient}, {QStringLiteral("sig"), signature}}));

    OrthodonticContract page(kName, QStringLiteral("maria.santos@example.com"), kPatient);
    page.resize(1000, 700);
    page.show();
    waitUntil([&] { return !page.formState()->isLoading && page.formState()->hasRecord; });

    auto exportOnce = [&] {
        QFile::remove(exported);
        const Took took = timed([&] { page.sendPdf(); });
        if (!QFile::exists(exported)) {
            std::fprintf(stderr, "the export wrote no file\n");
            std::exit(1);
        }
        return took;
    };
    exportOnce();
    QTemporaryDir scratch;
    const Content content = readContent(exported, scratch.path());
    std::printf("the export: %d pages, %zu lines of text, %zu pictures, %zu rules\n", content.pages,
                content.lines.size(), content.pictures.size(), content.rules.size());
    if (content.pages != 5 || content.pictures.empty() || content.rules.size() != 3) {
        std::fprintf(stderr, "not the five-page contract with its signature\n");
        return 1;
    }
    const QString plainPath = scratch.filePath(QStringLiteral("plain.pdf"));
    auto plainOnce = [&](bool durable) {
        QFile::remove(plainPath);
        return timed([&] { writePlain(content, signature, plainPath, durable); });
    };
    plainOnce(false);

    std::vector<double> ratios, cpuRatios, durableRatios, exportMs, plainMs;
    for (int pair = 0; pair < kPairs; ++pair) {
        const Took e = exportOnce();
        const Took p = plainOnce(false);
        durableRatios.push_back(e.wallMs / plainOnce(true).wallMs);
        // The snack bars of earlier exports go between runs, as they would.
        QCoreApplication::processEvents();
        exportMs.push_back(e.wallMs);
        plainMs.push_back(p.wallMs);
        ratios.push_back(e.wallMs / p.wallMs);
        cpuRatios.push_back(e.cpuMs / p.cpuMs);
    }
    const double ratio = median(ratios);
    std::printf("export %.2f ms, plain QPdfWriter %.2f ms (medians of %d pairs)\n", median(exportMs),
                median(plainMs), kPairs);
    printRatio("PDF export / plain QPdfWriter, CPU time", cpuRatios);
    printRatio("PDF export / plain QPdfWriter saved through QSaveFile as the export saves", durableRatios);
    printRatio("PDF export / plain QPdfWriter, start to closed file", ratios);
    std::printf("target at most 1.3: %s\n", ratio <= 1.3 ? "met" : "NOT met");
    return 0;
}
