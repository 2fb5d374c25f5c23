// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

// Ownership as the form library has it: a component is destroyed together with its owner.
// Ownership is separate from the parent a control is shown in.
class TComponent
{
public:
    // A null owner leaves the component to be destroyed by its creator.
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return m_owner; }
    int ComponentCount() const { return static_cast<int>(m_components.size()); }

protected:
    // Destroys the owned components, newest first. A class whose components can reach it
    // while they go (a form's child controls send it events) calls this in its own
    // destructor, while all of it is still there; ~TComponent does it for the rest.
    void DestroyComponents();

private:
    TComponent* m_owner = nullptr;
    std::vector<TComponent*> m_components;
};
