#include "measurement/pulsesources.h"

#include "measurement/devicelisting.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

namespace quorla {

// Everything below runs on libpulse's thread, with its lock held, except where a function says
// otherwise. Results reach the owner through queued calls on the owner's thread.
struct PulseSources::Connection {
    PulseSources* owner;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    QList<DeviceRecord> collecting; // the list being received
    QList<DeviceRecord> last;       // the list last handed over
    bool handedOver = false;        // `last` has been handed over at least once
    bool querying = false;          // a list request is under way
    bool dirty = false;             // a change came while querying: ask again after it
    bool failed = false;            // unavailable has been reported

    explicit Connection(PulseSources* o) : owner(o) {}

    // On the owner's thread; the thread is not running yet.
    bool open(QString* why) {
        loop = pa_threaded_mainloop_new();
        if (!loop) {
            *why = QStringLiteral("libpulse could not make its main loop");
            return false;
        }
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Quorla");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "quorla");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Quorla", props);
        pa_proplist_free(props);
        if (!context) {
            *why = QStringLiteral("libpulse could not make a context");
            return false;
        }
        pa_context_set_state_callback(context, &Connection::stateChanged, this);
        pa_context_set_subscribe_callback(context, &Connection::sourceEvent, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            *why = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
            return false;
        }
        if (pa_threaded_mainloop_start(loop) < 0) {
            *why = QStringLiteral("libpulse could not start its thread");
            return false;
        }
        return true;
    }

    // On the owner's thread: joins libpulse's thread before anything is freed, so no callback
    // runs after this.
    ~Connection() {
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (context) {
            // Our own disconnect is no loss of the server to report.
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }

    void fail(const QString& why) {
        if (failed)
            return;
        failed = true;
        PulseSources* o = owner;
        QMetaObject::invokeMethod(
            o, [o, why] { emit o->unavailable(why); }, Qt::QueuedConnection);
    }

    void query() {
        if (querying) {
            dirty = true;
            return;
        }
        querying = true;
        dirty = false;
        collecting.clear();
        if (pa_operation* op =
                pa_context_get_source_info_list(context, &Connection::sourceInfo, this))
            pa_operation_unref(op);
        else
            fail(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
    }

    void listed() {
        querying = false;
        if (dirty) {
            query();
            return;
        }
        // Volume and state changes also raise events; only a changed list is handed over.
        if (handedOver && collecting == last)
            return;
        last = collecting;
        handedOver = true;
        PulseSources* o = owner;
        const QList<DeviceRecord> list = last;
        QMetaObject::invokeMethod(
            o, [o, list] { emit o->sourcesChanged(list); }, Qt::QueuedConnection);
    }

    static void stateChanged(pa_context* c, void* self) {
        auto* conn = static_cast<Connection*>(self);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            if (pa_operation* op =
                    pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
                pa_operation_unref(op);
            conn->query();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            conn->fail(QString::fromUtf8(pa_strerror(pa_context_errno(c))));
            break;
        default:
            break;
        }
    }

    static void sourceEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
        // New, removed and changed sources alike: the whole list is read again, one round trip.
        static_cast<Connection*>(self)->query();
    }

    static void sourceInfo(pa_context* c, const pa_source_info* info, int eol, void* self) {
        auto* conn = static_cast<Connection*>(self);
        if (eol < 0) {
            conn->querying = false;
            conn->fail(QString::fromUtf8(pa_strerror(pa_context_errno(c))));
            return;
        }
        if (eol > 0) {
            conn->listed();
            return;
        }
        if (info && info->name)
            conn->collecting.append(
                pulseSourceRecord(QString::fromUtf8(info->name),
                                  QString::fromUtf8(info->description ? info->description : "")));
    }
};

PulseSources::PulseSources(QObject* parent) : QObject(parent) {}

PulseSources::~PulseSources() {
    stop();
}

bool PulseSources::supported() {
    return true;
}

void PulseSources::start() {
    stop();
    connection_ = std::make_unique<Connection>(this);
    QString why;
    if (!connection_->open(&why))
        connection_->fail(why);
}

void PulseSources::stop() {
    connection_.reset();
}

} // namespace quorla
