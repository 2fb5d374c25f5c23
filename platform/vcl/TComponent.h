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

private:
    TComponent* m_owner = nullptr;
    std::vector<TComponent*> m_components;
};
