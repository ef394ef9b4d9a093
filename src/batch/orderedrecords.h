#pragma once

#include "batch/recordsoutput.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <QByteArray>
#include <QString>
#include <vector>

namespace quorla {

// The records of a run in the order of its list, whatever order its files end in: each is
// written as soon as it and every one before it is done; when the run is cut short, every one
// done is written, in list order, gaps and all. A record that cannot be written ends the
// writing.
class OrderedRecords {
public:
    OrderedRecords(std::size_t files, RecordsOutput* output);

    // The record of file `index` of the list, as written.
    void add(std::size_t index, QByteArray line);
    // Writes what may go out now: the records up to the first file not done, or with `all`
    // every record done. `beforeWriting` is called once before the first write, when there is
    // one. False when a record could not be written (now or before): error() says why.
    bool writeReady(bool all, const std::function<void()>& beforeWriting = {});
    // Why a record could not be written; empty while they could.
    const QString& error() const { return error_; }

private:
    struct Entry {
        std::optional<QByteArray> line; // once done
        bool written = false;
    };
    RecordsOutput* output_;
    std::vector<Entry> entries_;
    std::size_t written_ = 0; // records written in order up to here
    QString error_;
};

} // namespace quorla
