// SPDX-License-Identifier: MIT
#include "vcl/TComponent.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner)
    : m_owner(owner)
{
    if (m_owner)
        m_owner->m_components.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (m_owner) {
        auto& siblings = m_owner->m_components;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents()
{
    // Each one's destructor takes itself off this list, so the loop always sees a current
    // list.
    while (!m_components.empty())
        delete m_components.back();
}
