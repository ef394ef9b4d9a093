/*
 * Turns a list of in-memory members into a real zip archive, either at a given path or as bytes.
 * The byte variant calls the path variant inside a temporary folder and reads the finished file
 * back. Failures end as false or as an empty array, and nothing is written before the archive is
 * closed.
 */
#include "archivebuilder.h"

#include <QFile>
#include <QTemporaryDir>
#include <zip.h>

namespace quorla::test {

bool writeZip(const QString& path, const std::vector<ZipMember>& members) {
    int code = 0;
    const QByteArray native = QFile::encodeName(path);
    zip_t* archive = zip_open(native.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    // libzip reads the buffers when the archive is closed; they live until then.
    std::vector<QByteArray> names;
    for (const ZipMember& member : members) {
        names.push_back(member.name.toUtf8());
        zip_source_t* source =
            zip_source_buffer(archive, member.content.constData(),
                              static_cast<zip_uint64_t>(member.content.size()), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, names.back().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        // A source belongs to the archive only once zip_file_add succeeds, so after a failure it
        // is freed here, before the archive is discarded unwritten.
        if (index < 0) {
            if (source)
                zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 member.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        // Without attributes, zero is set explicitly, because libzip would otherwise give a new
        // member default attributes of its own.
        if (member.externalAttributes)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, *member.externalAttributes);
        else
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_DOS, 0);
    }
    return zip_close(archive) == 0;
}

QByteArray zipBytes(const std::vector<ZipMember>& members) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.zip"));
    QFile file(path);
    if (!dir.isValid() || !writeZip(path, members) || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace quorla::test
