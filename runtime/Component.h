// The minimal component model every part of the program lives in: an owner that destroys what it
// owns, observers told when a component goes away, and a loading phase during which
// properties are only stored.
#pragma once

#include <vector>

#include "runtime/Set.h"

class TObject {
public:
    virtual ~TObject() = default;
};

class TComponent;

enum class TOperation { opInsert, opRemove };

// Told when a component it asked about is being destroyed.
class TComponentObserver {
public:
    virtual ~TComponentObserver() = default;
    virtual void Notification(TComponent* AComponent, TOperation Operation) = 0;
};

enum TComponentStateFlag { csLoading, csDesigning, csDestroying };
using TComponentState = TSet<TComponentStateFlag, unsigned char>;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return m_owner; }
    TComponentState ComponentState() const { return m_state; }

    void FreeNotification(TComponentObserver* observer);
    void RemoveFreeNotification(TComponentObserver* observer);

    // Restoring from a stored description: BeginLoading, the properties, FinishLoading.
    void BeginLoading();
    virtual void FinishLoading();

protected:
    // Tells the observers and destroys the owned components; a derived destructor calls it
    // where its own teardown order needs the observers told (it runs once).
    void Destroying();

private:
    TComponent* m_owner;
    TComponentState m_state;
    std::vector<TComponent*> m_components;
    std::vector<TComponentObserver*> m_observers;
};
