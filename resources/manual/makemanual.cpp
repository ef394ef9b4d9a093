// Build tool: typesets the user manual's Markdown text into "manual.pdf".
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QGuiApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextFormat>
#include <QUrl>
#include <algorithm>
#include <cstdio>

// Returns 2 for a wrong number of arguments, 1 when the Markdown or one of its images cannot be
// read, and 0 after printing. The application object comes first because fonts and text layout
// need it.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorla_makemanual manual.md manual.pdf\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
    pdf.setTitle(QStringLiteral("Quorla user manual"));
    pdf.setCreator(QStringLiteral("Quorla"));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    pdf.setResolution(300);

    QTextDocument document;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.5);
    document.setDefaultFont(font);
    document.setMarkdown(QString::fromUtf8(source.readAll()));
    // Images are named relative to the manual's own folder; each is scaled to the text's
    // width at most.
    const QDir folder = QFileInfo(source).absoluteDir();
    constexpr double textWidth = 420; // the document's units, a little under the A4 text width
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            // A copy of the fragment's format, so the image's name and other properties stay when
            // only the size is changed.
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            const QImage picture(folder.filePath(image.name()));
            // Stopping here also keeps a zero width out of the division below.
            if (picture.isNull()) {
                std::fprintf(stderr, "cannot read the image %s\n", qPrintable(image.name()));
                return 1;
            }
            // Registered under the very name the text uses, so the document finds the picture
            // whatever the working directory is.
            document.addResource(QTextDocument::ImageResource, QUrl(image.name()), picture);
            image.setWidth(std::min<double>(textWidth, picture.width()));
            // Uses the width already limited, which keeps the proportions: 840 by 600 pixels
            // becomes 420 by 300, while a picture 300 wide keeps its size.
            image.setHeight(image.width() * picture.height() / picture.width());
            QTextCursor cursor(&document);
            // Selects exactly this fragment. Only its format is replaced, so the text keeps its
            // length and later positions still hold.
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
    // The document was given no page size, so it is broken into pages by the writer's.
    document.print(&pdf);
    return 0;
}
