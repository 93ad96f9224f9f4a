// A scenario is one fresh process of vaskbench measuring one thing; each
// scenario_*.cpp registers itself here and main() runs the one named on the
// command line:  vaskbench NAME --out FILE [options]
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace vaskbench {

// The words after the scenario's name.
struct ScenarioArgs
{
    QStringList words;
    int argc = 0;
    char** argv = nullptr;

    // The word after `name`, or empty.
    QString option(const QString& name) const;
    bool flag(const QString& name) const { return words.contains(name); }
};

struct Scenario
{
    enum class Setup {
        Window,   // configureBrowserEngine and a QApplication, as main() does
        CoreOnly, // a QCoreApplication and no engine (a scenario that spawns processes)
        Bare,     // nothing, no --out: the scenario makes its own (a spawned child)
    };
    QString name;
    QString usage; // its options, for the usage line
    Setup setup;
    QJsonObject (*run)(const ScenarioArgs&);
};

// For a static initializer in the scenario's file:
//   const bool registered = registerScenario({u"pickup"_qs, u"[--poll]"_qs, ...});
bool registerScenario(const Scenario& scenario);
const std::vector<Scenario>& scenarios();

} // namespace vaskbench
