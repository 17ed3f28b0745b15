// Update check through a real service, installer downloads from a local HTTP
// server, and the client banner dialog.

#include "db/admin.h"
#include "dialogfacade.h"
#include "httpserver.h"
#include "installerdownload.h"
#include "settingsworld.h"
#include "updatesdownloader.h"
#include "updateswatcher.h"
#include "uploadbanner.h"

#include "serviceaccess.h"
#include "v2resources.h"
#include "vendra2impostazioni.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

class TestUpdates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        v2InitResources();
        QVERIFY(http.start());
    }

    void init()
    {
        w = std::make_unique<v2test::SettingsWorld>();
        w->storeCredentials();
        w->db.applyToLibraries();
        DialogFacade::setScripted(true);
        for (const QString &name : QDir(tempFolder()).entryList(QDir::Files))
            QFile::remove(tempFolder() + QLatin1Char('/') + name);
    }

    void cleanup()
    {
        QCOMPARE(DialogFacade::pendingAnswers(), 0);
        DialogFacade::setScripted(false);
        w.reset();
    }

    void versionsAndComponents_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("version"); // the running program is 2.3.4
        QTest::addColumn<bool>("offered");
        QTest::newRow("same") << 1 << "2.3.4" << false;
        QTest::newRow("older major, higher rest") << 1 << "1.9.9" << false;
        QTest::newRow("newer minor, lower build") << 1 << "2.4.0" << true;
        QTest::newRow("newer major") << 1 << "3.0.0" << true;
        QTest::newRow("component 4") << 4 << "2.3.5" << true;
        QTest::newRow("client component") << 2 << "9.9.9" << false;
    }

    void versionsAndComponents()
    {
        QFETCH(int, type);
        QFETCH(QString, version);
        QFETCH(bool, offered);
        const QStringList v = version.split(QLatin1Char('.'));
        QCOMPARE(UpdatesWatcher::isProgramComponent(type)
                && UpdatesWatcher::isNewer(v[0].toInt(), v[1].toInt(), v[2].toInt()),
            offered);
    }

    void checkThroughTheService()
    {
        // Nothing published yet, then a newer version. The GUI thread's access
        // stays as it was: the check uses its own.
        const QString url = http.url(QStringLiteral("/files/vendra2-setup.sh"));
        UpdatesCheck check;
        QSignalSpy terminated(&check, &UpdatesCheck::requestTerminated);
        QSignalSpy available(&check, &UpdatesCheck::newUpdateAvailable);
        QSignalSpy errors(&check, &UpdatesCheck::errorOccurred);
        for (int build : { 0, 7 }) {
            if (build > 0)
                vendra2::registraAggiornamento(
                    { vendra2__IdComponenteType__ADMIN, 2, 3, build, url.toStdString() });
            w->db.applyToLibraries();
            check.start(QString::fromUtf8(serviceEndpoint()));
            QVERIFY(terminated.wait(10000));
            QCOMPARE(available.isEmpty() ? available.wait(300) : true, build > 0);
            QVERIFY(errors.isEmpty());
            QVERIFY(serviceAccess()->WsOperatorAuth);
        }
        QCOMPARE(check.lastItem().build, 7);
        QCOMPARE(check.lastItem().url, url);
        // A new check replaces a finished or still running one without harm.
        check.start(QString::fromUtf8(serviceEndpoint()));
        check.start(QString::fromUtf8(serviceEndpoint()));
        QVERIFY(terminated.wait(10000));

        // An unreachable service is an error, not a check that found nothing.
        UpdatesCheck failing;
        QSignalSpy failed(&failing, &UpdatesCheck::errorOccurred);
        QSignalSpy ended(&failing, &UpdatesCheck::requestTerminated);
        failing.start(QStringLiteral("postgresql://admin:admin@127.0.0.1:1/spento"));
        QVERIFY(failed.wait(20000));
        QVERIFY(!failed.first().at(1).toString().isEmpty());
        QVERIFY(ended.isEmpty());
    }

    void installerFileName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "http://h/agg/setup.exe"
                               << "setup.exe";
        QTest::newRow("query left out") << "https://h/agg/setup.exe?v=2.4.0#x"
                                        << "setup.exe";
        QTest::newRow("encoded blank") << "http://h/agg/setup%202.exe"
                                       << "setup 2.exe";
        QTest::newRow("encoded slash") << "http://h/agg/..%2Fsetup.exe"
                                       << "setup.exe";
        QTest::newRow("encoded backslash") << "http://h/agg/..%5C..%5Cevil.exe" << QString();
        QTest::newRow("dot dot") << "http://h/agg/%2E%2E" << QString();
        QTest::newRow("folder") << "http://h/agg/" << QString();
        QTest::newRow("drive") << "http://h/agg/C%3Aevil.exe" << QString();
    }

    void installerFileName()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(InstallerDownload::installerFileName(QUrl(url)), name);
    }

    void download_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("saved"); // file name in the temporary folder; empty: failure
        QTest::addColumn<bool>("localError");
        QTest::newRow("installer") << "/files/vendra2-setup.sh"
                                   << "vendra2-setup.sh" << false;
        QTest::newRow("redirect followed") << "/redirect/vendra2-setup.sh"
                                           << "vendra2-setup.sh" << false;
        QTest::newRow("not found") << "/files/manca.sh" << QString() << false;
        QTest::newRow("redirect loop") << "/loop" << QString() << false;
        QTest::newRow("short body") << "/short" << QString() << false;
        QTest::newRow("empty body") << "/empty" << QString() << false;
        QTest::newRow("escaping name") << "/files/..%5Cevil.sh" << QString() << true;
        QTest::newRow("not the web") << "file:///etc/passwd" << QString() << false;
    }

    void download()
    {
        QFETCH(QString, path);
        QFETCH(QString, saved);
        QFETCH(bool, localError);
        const QString url = path.startsWith(QLatin1Char('/')) ? http.url(path) : path;
        InstallerDownload download(QUrl(url), tempFolder());
        QSignalSpy finished(&download, &InstallerDownload::finished);
        QSignalSpy failed(&download, &InstallerDownload::networkError);
        QSignalSpy local(&download, &InstallerDownload::localError);
        download.start();
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() + failed.size() + local.size() == 1, 20000);
        QCOMPARE(finished.size(), saved.isEmpty() ? 0 : 1);
        QCOMPARE(local.size(), localError ? 1 : 0);
        QVERIFY(!download.isRunning());
        if (!saved.isEmpty()) {
            QCOMPARE(download.localPath(), tempFolder() + QLatin1Char('/') + saved);
            QFile file(download.localPath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), installerScript);
        }
        // A failure leaves nothing behind, here or above.
        const QStringList left = QDir(tempFolder()).entryList(QDir::Files);
        QCOMPARE(left, saved.isEmpty() ? QStringList() : QStringList { saved });
        QVERIFY(!QFile::exists(QFileInfo(tempFolder()).absolutePath() + "/evil.sh"));
    }

    // The dialog's successful run is the main window's update flow.
    void downloadFailureIsShown()
    {
        UpdatesDownloader dialog(http.url(QStringLiteral("/files/manca.sh")));
        QCOMPARE(dialog.exec(), 0);
        QCOMPARE(DialogFacade::shown().size(), 1);
        QCOMPARE(DialogFacade::lastShown().icon, DialogFacade::Icon::Critical);
    }

    void bannerSetAndRemoved()
    {
        QTemporaryDir images;
        const QString jpeg = images.filePath(QStringLiteral("banner.jpg"));
        QImage picture(1280, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkBlue);
        QVERIFY(picture.save(jpeg, "JPEG"));
        const QString notAnImage = images.filePath(QStringLiteral("testo.jpg"));
        QFile file(notAnImage);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("non sono un'immagine") > 0);
        file.close();

        QPointer<UploadBanner> dialog = new UploadBanner;
        auto *preview = dialog->findChild<QLabel *>(QStringLiteral("labelBannerPreview"));
        auto *link = dialog->findChild<QLabel *>(QStringLiteral("labelUrl"));
        auto *location = dialog->findChild<QLineEdit *>(QStringLiteral("lineEditLocation"));
        auto *upload = dialog->findChild<QPushButton *>(QStringLiteral("pushButtonUpload"));
        auto *remove = dialog->findChild<QPushButton *>(QStringLiteral("pushButtonRemove"));
        const QSize header = QPixmap(QStringLiteral(":/Resource/main_window_banner.jpg")).size();
        dialog->show();
        // No banner: the default header, no link.
        QCOMPARE(preview->pixmap(Qt::ReturnByValue).size(), header);

        DialogFacade::pushFile(jpeg);
        dialog->findChild<QToolButton *>(QStringLiteral("toolButtonBrowse"))->click();
        dialog->findChild<QLineEdit *>(QStringLiteral("lineEditUrl"))
            ->setText("https://lab.it/promo");
        DialogFacade::clearShown();
        upload->click();
        QVERIFY(DialogFacade::shown().isEmpty());
        // Fitted whole into the client's header.
        QCOMPARE(preview->pixmap(Qt::ReturnByValue).size(), QSize(640, 79));
        QCOMPARE(link->text(), QStringLiteral("Url: https://lab.it/promo"));

        // A file the service cannot read: its message, titled after the action;
        // the banner already stored stays.
        location->setText(notAnImage);
        upload->click();
        QVERIFY(DialogFacade::lastShown().text.contains(QStringLiteral("testo.jpg")));
        w->db.applyToLibraries();
        QVERIFY(Impostazione().ottieniBannerCorrente().presente);

        // "No" keeps it; "Yes" removes it.
        DialogFacade::pushAnswer(QMessageBox::No);
        remove->click();
        QVERIFY(Impostazione().ottieniBannerCorrente().presente);
        DialogFacade::pushAnswer(QMessageBox::Yes);
        remove->click();
        QVERIFY(!Impostazione().ottieniBannerCorrente().presente);
        QCOMPARE(preview->pixmap(Qt::ReturnByValue).size(), header);
        QVERIFY(link->isHidden());
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
    }

private:
    HttpServer http;
    std::unique_ptr<v2test::SettingsWorld> w;
};

V2_SETTINGS_TEST_MAIN(TestUpdates, QApplication, "updates_tests")

#include "tst_updates.moc"
