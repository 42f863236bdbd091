/*
 * Runs the platform's main-thread queue from Qt's event loop. The queue is bound to the thread
 * that builds the bridge, and a wake-up posts one custom event. Handling that event drains the
 * queue on that thread and sends any exception to the application's handler.
 */
#include "app/qt/QtMainThread.h"

#include <QCoreApplication>
#include <QEvent>

#include "platform/MainThread.h"
#include "runtime/ApplicationHooks.h"
#include "runtime/Component.h"

namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

QtMainThreadBridge::QtMainThreadBridge(QObject* parent) : QObject(parent) {
    platform::MainThreadQueue& queue = platform::mainThreadQueue();
    queue.bindToCurrentThread();
    // One wake-up event at a time: the drain takes everything queued until then.
    queue.setWakeHook([this] {
        if (!m_wakePending.exchange(true)) {
            QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
        }
    });
    m_wakePending.store(true);
    QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
}

QtMainThreadBridge::~QtMainThreadBridge() {
    platform::mainThreadQueue().setWakeHook(nullptr);
}

bool QtMainThreadBridge::event(QEvent* e) {
    if (e->type() != kDrainEvent) {
        return QObject::event(e);
    }
    // Cleared before draining: work queued while the drain runs posts a fresh event.
    m_wakePending.store(false);
    try {
        platform::mainThreadQueue().drain();
    } catch (...) {
        ApplicationHandleException(std::current_exception());
    }
    return true;
}
