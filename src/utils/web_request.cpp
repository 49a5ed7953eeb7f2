#include "utils/web_request.h"

#include "on_demand/library_on_first_use.h"
#include "web_module/web_module.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <string>

namespace Web {

namespace {

// Set by the build: the module's file name and the folder the build puts it
// in, where tests and benchmark programs, which run from folders of their
// own, find it.
const QString kModuleName = QStringLiteral(BRINDELL_WEB_MODULE_NAME);
const QString kBuildFolder = QStringLiteral(BRINDELL_WEB_MODULE_DIR);

QString &pathForTests()
{
    static QString path;
    return path;
}

const ModuleCalls *&openedModule()
{
    static const ModuleCalls *calls = nullptr;
    return calls;
}

// Beside the program first, then where the build put it. Never a folder
// named by the environment, the working folder or a setting: the module is
// code the program runs.
QStringList placesToLook()
{
    if (!pathForTests().isEmpty())
        return {pathForTests()};
    QStringList places;
    if (QCoreApplication::instance())
        places << QCoreApplication::applicationDirPath() + QLatin1Char('/') + kModuleName;
    places << kBuildFolder + QLatin1Char('/') + kModuleName;
    return places;
}

// The module's calls, opened on the first request; null with `error` set
// when it is missing, cannot be opened or comes from another build.
const ModuleCalls *moduleCalls(QString &error)
{
    if (openedModule())
        return openedModule();
    QString path;
    for (const QString &place : placesToLook()) {
        if (QFileInfo::exists(place)) {
            path = place;
            break;
        }
    }
    if (path.isEmpty()) {
        error = QStringLiteral("the network module %1 is missing").arg(kModuleName);
        return nullptr;
    }
    const QByteArray file = QFile::encodeName(path);
    OnDemand::LibraryOnFirstUse module(file.constData());
    std::string why;
    void *entry = module.functionIfPresent(BRINDELL_WEB_ENTRY_POINT, why);
    if (!entry) {
        error = QStringLiteral("the network module cannot be opened: ") + QString::fromLocal8Bit(why.c_str());
        return nullptr;
    }
    const ModuleCalls *calls = reinterpret_cast<decltype(&brindell_web_calls)>(entry)();
    if (!calls || calls->revision != kModuleRevision) {
        error = QStringLiteral("the network module %1 belongs to another build").arg(path);
        return nullptr;
    }
    openedModule() = calls;
    return calls;
}

} // namespace

Session::~Session()
{
    if (m_session)
        m_calls->closeSession(m_session);
}

QCoro::Task<Answer> Session::send(Request request, Stream stream)
{
    if (!m_calls) {
        QString error;
        const ModuleCalls *calls = moduleCalls(error);
        if (!calls) {
            Answer failed;
            failed.failed = true;
            failed.errorText = error;
            co_return failed;
        }
        m_calls = calls;
        m_session = calls->openSession();
    }
    co_return co_await m_calls->send(m_session, std::move(request), std::move(stream));
}

void setModulePathForTests(QString path)
{
    pathForTests() = std::move(path);
    openedModule() = nullptr;
}

} // namespace Web
