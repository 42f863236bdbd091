/*
 * A component registers itself with its owner when it is constructed. When it is destroyed, it
 * tells its observers, deletes the components it owns (last added first), then leaves its owner's
 * list.
 */
#include "runtime/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : m_owner(AOwner) {
    if (m_owner) {
        m_owner->m_components.push_back(this);
    }
}

TComponent::~TComponent() {
    Destroying();
    if (m_owner) {
        std::erase(m_owner->m_components, this);
    }
}

void TComponent::Destroying() {
    // The csDestroying flag makes a second call do nothing, such as the base destructor's call
    // after a derived destructor has already called it.
    if (m_state.Contains(csDestroying)) {
        return;
    }
    m_state.Include(csDestroying);
    // An observer usually detaches itself while it is told, so work on a copy.
    const std::vector<TComponentObserver*> observers = m_observers;
    m_observers.clear();
    for (TComponentObserver* observer : observers) {
        observer->Notification(this, TOperation::opRemove);
    }
    while (!m_components.empty()) {
        TComponent* child = m_components.back();
        m_components.pop_back();
        // Clearing the child's owner first stops the child's destructor from erasing itself from
        // the list being emptied here.
        child->m_owner = nullptr;
        delete child;
    }
}

void TComponent::FreeNotification(TComponentObserver* observer) {
    // Null and duplicate observers are ignored, so each observer is told once.
    if (observer &&
        std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) {
        m_observers.push_back(observer);
    }
}

void TComponent::RemoveFreeNotification(TComponentObserver* observer) {
    std::erase(m_observers, observer);
}

void TComponent::BeginLoading() {
    m_state.Include(csLoading);
}

void TComponent::FinishLoading() {
    m_state.Exclude(csLoading);
}
