#include "scenario.h"

namespace vaskbench {

QString ScenarioArgs::option(const QString& name) const
{
    const qsizetype at = words.indexOf(name);
    return at >= 0 && at + 1 < words.size() ? words[at + 1] : QString();
}

static std::vector<Scenario>& registry()
{
    // Built on first use: the scenarios register from static initializers
    // of other files, in no set order.
    static std::vector<Scenario> all;
    return all;
}

bool registerScenario(const Scenario& scenario)
{
    registry().push_back(scenario);
    return true;
}

const std::vector<Scenario>& scenarios()
{
    return registry();
}

} // namespace vaskbench
