#include "common/ui/qttranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace vx {

namespace {
const QString kTranslatorName = QStringLiteral("vx-qtbase-zh_CN");
} // namespace

bool InstallQtTranslation() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (app->findChild<QTranslator*>(kTranslatorName, Qt::FindDirectChildrenOnly))
        return true;
    // Owned by the application, so it stays as long as the texts it gives.
    auto* translator = new QTranslator(app);
    translator->setObjectName(kTranslatorName);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace vx
