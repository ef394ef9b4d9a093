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
    QString collectingMonitor;      // the default output's monitor, being received
    QString lastMonitor;            // the monitor last handed over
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
        collectingMonitor.clear();
        // The server's default output first, then its monitor, then the sources.
        if (pa_operation* op = pa_context_get_server_info(context, &Connection::serverInfo, this))
            pa_operation_unref(op);
        else
            fail(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
    }

    void listSources() {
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
        if (handedOver && collecting == last && collectingMonitor == lastMonitor)
            return;
        PulseSources* o = owner;
        if (!handedOver || collectingMonitor != lastMonitor) {
            lastMonitor = collectingMonitor;
            const QString monitor = lastMonitor;
            QMetaObject::invokeMethod(
                o, [o, monitor] { emit o->playbackMonitorChanged(monitor); }, Qt::QueuedConnection);
        }
        last = collecting;
        handedOver = true;
        const QList<DeviceRecord> list = last;
        QMetaObject::invokeMethod(
            o, [o, list] { emit o->sourcesChanged(list); }, Qt::QueuedConnection);
    }

    static void stateChanged(pa_context* c, void* self) {
        auto* conn = static_cast<Connection*>(self);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            // Server events tell of a new default output.
            if (pa_operation* op =
                    pa_context_subscribe(c,
                                         pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE |
                                                                PA_SUBSCRIPTION_MASK_SERVER),
                                         nullptr, nullptr))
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
        // New, removed and changed sources and a new default output alike: the whole list is
        // read again.
        static_cast<Connection*>(self)->query();
    }

    static void serverInfo(pa_context* c, const pa_server_info* info, void* self) {
        auto* conn = static_cast<Connection*>(self);
        if (!info || !info->default_sink_name || !*info->default_sink_name) {
            conn->listSources(); // no output: no monitor of it
            return;
        }
        if (pa_operation* op = pa_context_get_sink_info_by_name(c, info->default_sink_name,
                                                                &Connection::sinkInfo, self))
            pa_operation_unref(op);
        else
            conn->listSources();
    }

    static void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* conn = static_cast<Connection*>(self);
        // A default output that has gone in the meantime (eol < 0) has no monitor either.
        if (eol != 0) {
            conn->listSources();
            return;
        }
        if (info && info->monitor_source_name)
            conn->collectingMonitor = QString::fromUtf8(info->monitor_source_name);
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
