/*
 * Writes messages as single lines of JSON and reads them back. A line is an object with one
 * member, whose name tells the kind and whose value holds the fields; line() and read() must agree
 * on those names and on the order of values in a block, so a change to one needs the same change
 * in the other. The helpers come in pairs, a writer and a reader, for what JSON cannot hold
 * directly: infinities, absent values and raw bytes. Helpers report bad input by throwing, and
 * read() turns that into a default-made message.
 */
#include "measurement/measuringprotocol.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace quorla {

namespace {

using nlohmann::json;

// JSON has no infinities: -inf (silence, no gate passed) is null, the rest are named.
json number(double value) {
    if (std::isfinite(value))
        return value;
    // Tested before the sign: NaN > 0 is false, so it would otherwise be written as null and come
    // back as silence.
    if (std::isnan(value))
        return "nan";
    return value > 0 ? json("inf") : json(nullptr);
}

// Reverses the writer above: null becomes -inf, "inf" and "nan" their values, and other text
// throws, which read() catches.
double number(const json& value) {
    if (value.is_number())
        return value.get<double>();
    if (value.is_null())
        return -std::numeric_limits<double>::infinity();
    const std::string& name = value.get_ref<const std::string&>(); // throws for anything else
    if (name == "inf")
        return std::numeric_limits<double>::infinity();
    if (name == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    throw std::invalid_argument("not a number");
}

json numbers(const std::vector<double>& values) {
    json list = json::array();
    for (double v : values)
        list.push_back(number(v));
    return list;
}

std::vector<double> numbers(const json& list) {
    std::vector<double> values;
    values.reserve(list.size());
    // Asking for the array type throws on anything else; plain iteration would take null for an
    // empty list and an object for its values.
    for (const json& v : list.get_ref<const json::array_t&>())
        values.push_back(number(v));
    return values;
}

json optionalNumber(const std::optional<double>& value) {
    // The wrapping object keeps an absent value apart from -inf, which number() writes as null:
    // absent is null, -inf is {"s": null}, 12.5 is {"s": 12.5}.
    return value ? json::object({{"s", number(*value)}}) : json(nullptr);
}

std::optional<double> optionalNumber(const json& value) {
    if (value.is_null())
        return std::nullopt;
    return number(value.at("s"));
}

// A file name's bytes need not be UTF-8, which JSON strings must be.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // Unsigned, so that the shift gives 0 to 15 for bytes above 127 too; a negative char would
    // index outside the digits. Byte 233 gives 14 and 9, written "e9".
    for (unsigned char c : bytes) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

std::string unhex(const std::string& text) {
    // Takes lower case alone, as hex() writes it; "E9" is refused.
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        throw std::invalid_argument("not a hex digit");
    };
    // Two digits make a byte, so an odd length means that half of one is lacking.
    if (text.size() % 2 != 0)
        throw std::invalid_argument("odd hex");
    std::string bytes;
    bytes.reserve(text.size() / 2);
    // For "e9" this gives 14 * 16 + 9 = 233, the byte that hex() started from.
    for (std::size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(char(digit(text[i]) * 16 + digit(text[i + 1])));
    return bytes;
}

} // namespace

// The text is dumped without indentation, and JSON escapes line breaks inside strings, so the
// newline added at the end is the sole one and the receiver can split messages by line.
std::string MeasuringMessage::line() const {
    json m;
    switch (kind) {
    case Kind::Job:
        // The path goes as hex digits because its bytes must arrive unchanged; the replacement of
        // bad UTF-8 at the end would otherwise alter the file name.
        m = {{"job",
              {{"path", hex(job.path)},
               {"stream", job.stream},
               {"from", number(job.from)},
               {"count", number(job.countFrom)},
               {"until", optionalNumber(job.until)},
               {"wait", job.waitForGo}}}};
        break;
    case Kind::Go:
        m = {{"go", {{"until", optionalNumber(until)}}}};
        break;
    case Kind::Opened:
        m = {{"opened",
              {{"error", error},
               {"index", stream.index},
               {"codec", stream.codec},
               {"channels", stream.channels},
               {"rate", stream.sampleRate},
               {"duration", optionalNumber(stream.headerDuration)},
               {"claimed", optionalNumber(stream.claimedDuration)},
               {"seekable", stream.seekable}}}};
        break;
    case Kind::Blocks: {
        // A block is a bare list whose values are known by position: end, momentary, short-term,
        // integrated, range, then the list of peaks. read() takes them by the same indexes 0 to 5.
        json list = json::array();
        for (const MeterBlock& b : blocks)
            list.push_back({number(b.end), number(b.momentary), number(b.shortTerm),
                            number(b.integrated), number(b.range), numbers(b.peaks)});
        m = {{"blocks", std::move(list)}};
        break;
    }
    case Kind::Done:
        m = {{"done",
              {{"decoded", outcome.decodedSamples},
               {"rate", outcome.decodedRate},
               {"errors", outcome.decodeErrors},
               {"problems", outcome.problems},
               {"tail", numbers(outcome.tailPeaks)},
               {"error", outcome.error},
               {"cancelled", outcome.cancelled}}}};
        break;
    case Kind::Invalid:
        // read() has no branch for this name, so the line comes back as a default-made message.
        m = {{"invalid", true}};
        break;
    }
    // FFmpeg's messages may quote bytes that are not UTF-8: they are replaced, not refused.
    return m.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
}

// Does not let a standard exception out: bad JSON, a lacking field, a wrong type or an unknown
// name gives a default-made message, so the caller has just the kind to check.
MeasuringMessage MeasuringMessage::read(std::string_view line) {
    MeasuringMessage message;
    try {
        // The newline that ends the line is white space to the parser and need not be cut off.
        const json m = json::parse(line.begin(), line.end());
        // Exactly one member is required, which also makes the begin() below valid; "{}" is turned
        // away here.
        if (!m.is_object() || m.size() != 1)
            return message;
        const std::string& name = m.begin().key();
        const json& body = m.begin().value();
        if (name == "job") {
            // at() throws when a key is lacking, so a field left out makes the whole message
            // unreadable instead of leaving a default value in place.
            message.job.path = unhex(body.at("path").get<std::string>());
            message.job.stream = body.at("stream").get<int>();
            message.job.from = number(body.at("from"));
            message.job.countFrom = number(body.at("count"));
            message.job.until = optionalNumber(body.at("until"));
            message.job.waitForGo = body.at("wait").get<bool>();
            // Set after the fields, as in the other branches, so the kind is given once its fields
            // have been read.
            message.kind = Kind::Job;
        } else if (name == "go") {
            message.until = optionalNumber(body.at("until"));
            message.kind = Kind::Go;
        } else if (name == "opened") {
            message.error = body.at("error").get<std::string>();
            message.stream.index = body.at("index").get<int>();
            message.stream.codec = body.at("codec").get<std::string>();
            message.stream.channels = body.at("channels").get<int>();
            message.stream.sampleRate = body.at("rate").get<int>();
            message.stream.headerDuration = optionalNumber(body.at("duration"));
            message.stream.claimedDuration = optionalNumber(body.at("claimed"));
            message.stream.seekable = body.at("seekable").get<bool>();
            message.kind = Kind::Opened;
        } else if (name == "blocks") {
            for (const json& b : body.get_ref<const json::array_t&>()) {
                MeterBlock block;
                block.end = number(b.at(0));
                block.momentary = number(b.at(1));
                block.shortTerm = number(b.at(2));
                block.integrated = number(b.at(3));
                block.range = number(b.at(4));
                // Read with number() like the rest, so a null here or in the values before it
                // comes back as -inf.
                block.peaks = numbers(b.at(5));
                message.blocks.push_back(std::move(block));
            }
            message.kind = Kind::Blocks;
        } else if (name == "done") {
            message.outcome.decodedSamples = body.at("decoded").get<std::int64_t>();
            message.outcome.decodedRate = body.at("rate").get<int>();
            message.outcome.decodeErrors = body.at("errors").get<int>();
            message.outcome.problems = body.at("problems").get<std::vector<std::string>>();
            message.outcome.tailPeaks = numbers(body.at("tail"));
            message.outcome.error = body.at("error").get<std::string>();
            message.outcome.cancelled = body.at("cancelled").get<bool>();
            message.kind = Kind::Done;
        }
    } catch (const std::exception&) {
        // A fresh message, not the half-filled one: if the third block of a line is bad, the two
        // read before it are dropped as well.
        return MeasuringMessage{};
    }
    // An unknown name matches no branch and arrives here with the message as it was made.
    return message;
}

// Taken by value and moved in, so a caller that passes a temporary causes no copy of the path; the
// other makers that take larger values do the same.
MeasuringMessage MeasuringMessage::jobMessage(MeasuringJob job) {
    MeasuringMessage m;
    m.kind = Kind::Job;
    m.job = std::move(job);
    return m;
}

MeasuringMessage MeasuringMessage::goMessage(std::optional<double> until) {
    MeasuringMessage m;
    m.kind = Kind::Go;
    // Left empty, it is sent as null and read back as empty, which stays distinct from a time of
    // 0, sent as {"s": 0.0}.
    m.until = until;
    return m;
}

MeasuringMessage MeasuringMessage::openedMessage(std::string error, AudioStreamInfo stream) {
    MeasuringMessage m;
    m.kind = Kind::Opened;
    // Non-empty text here means that opening failed: MeasuringProcess then closes the job and
    // expects no blocks or result.
    m.error = std::move(error);
    m.stream = std::move(stream);
    return m;
}

MeasuringMessage MeasuringMessage::blocksMessage(std::vector<MeterBlock> blocks) {
    MeasuringMessage m;
    m.kind = Kind::Blocks;
    // A caller that moves its vector in hands over the blocks without copying their peak lists.
    m.blocks = std::move(blocks);
    return m;
}

MeasuringMessage MeasuringMessage::doneMessage(MeterRunOutcome outcome) {
    MeasuringMessage m;
    m.kind = Kind::Done;
    // Ends a job on the receiving side, so it has to follow an opened message without an error;
    // before one, MeasuringProcess treats it as out of turn.
    m.outcome = std::move(outcome);
    return m;
}

} // namespace quorla
