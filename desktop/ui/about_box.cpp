/*
 * Draws the program icon in memory and builds the About dialog around it and the fixed texts. The
 * layouts make the box the parent of its labels and buttons, so they are deleted with it. The box
 * deletes itself when closed, so the returned pointer is good only until then.
 */
#include "desktop/ui/about_box.h"

#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop/ui/app_texts.h"

namespace tsltool {

QIcon AppIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0x1f, 0x4e, 0x79));
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    // A size in pixels, not points, keeps the letters in proportion to the 32-pixel square
    // whatever the screen's resolution.
    font.setPixelSize(14);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, "TSL");
    return QIcon(pixmap);
}

QDialog* OpenAboutBox(const QString& webAddress) {
    auto* box = new QDialog(nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QString("About %1").arg(kTitleText));
    box->setWindowIcon(AppIcon());
    auto* icon = new QLabel;
    icon->setPixmap(AppIcon().pixmap(32, 32));
    auto* title = new QLabel(kTitleText);
    auto* version = new QLabel(QString("Version: %1").arg(kVersionText));
    version->setObjectName("version");
    auto* ok = new QPushButton("OK");
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, box, &QDialog::accept);
    auto* texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(version);
    if (!webAddress.isEmpty()) {
        auto* web = new QPushButton(webAddress);
        web->setObjectName("webAddress");
        web->setFlat(true);
        // The address is captured by value because the click comes after this function, and
        // perhaps the caller's string, is gone.
        QObject::connect(web, &QPushButton::clicked, box,
                         [webAddress] { QDesktopServices::openUrl(QUrl(webAddress)); });
        texts->addWidget(web);
    }
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts);
    auto* layout = new QVBoxLayout(box);
    layout->addLayout(top);
    layout->addWidget(ok, 0, Qt::AlignRight);
    box->show();
    return box;
}

}  // namespace tsltool
