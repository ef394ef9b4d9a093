#pragma once

#include <QByteArray>
#include <QString>

namespace quorla {

// Saves a file's report into a report folder that other runs may share, under a name no
// other file's report has. `name` is the name the list gave it ("take.wav.pdf", or already
// with its hash when the list holds two files of that name, `hashed`). A free name is taken
// atomically (the whole report appears under it at once, or nothing); a name that holds this
// file's own earlier report (the same source, see reportSource) is replaced at once; a name
// that holds another file's report is left alone and the report goes under the name with a
// short hash of `source` (the file's canonical path as shown) instead. `saved` gets the path
// written; false with `error`.
bool placeReport(const QString& folder, const QString& name, bool hashed, const QString& source,
                 const QByteArray& pdf, QString* saved, QString* error);

} // namespace quorla
