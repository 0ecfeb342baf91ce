/*
 * Holds the single set of subsystem tables, checks it on installation and reports who provides
 * what. Until InstallSeams runs, every Provider is null and callers skip those steps. Seams()
 * returns a reference to the same object each time, so a reference kept across a later
 * installation sees the new tables.
 */
#include "application/seams.h"

#include <initializer_list>

#include "framework/fatal.h"

namespace pel {

namespace {

TSeams gSeams;

struct TOperation {
  const char* Name;
  bool Filled;
};

// Calls visit(seamName, provider, operations...) for every table, so that the completeness check and the
// report walk the same list.
template <class Visit>
void ForEachSeam(const TSeams& s, Visit&& visit) {
  // These lists are written by hand: an operation added to a table but not here would escape the
  // completeness check.
  const TModelsSeam& m = s.Models;
  visit("models", m.Provider,
        {{"Create", m.Create != nullptr},
         {"RemoveAll", m.RemoveAll != nullptr},
         {"Destroy", m.Destroy != nullptr},
         {"Update", m.Update != nullptr},
         {"Render", m.Render != nullptr},
         {"ReleaseGraphics", m.ReleaseGraphics != nullptr},
         {"ReapplyCurrentModel", m.ReapplyCurrentModel != nullptr}});
  const TCollisionsSeam& c = s.Collisions;
  visit("collisions", c.Provider, {{"Run", c.Run != nullptr}, {"Release", c.Release != nullptr}});
  const TAudioSeam& a = s.Audio;
  visit("audio", a.Provider,
        {{"Open", a.Open != nullptr},
         {"Close", a.Close != nullptr},
         {"UpdateMusic", a.UpdateMusic != nullptr},
         {"ProcessNoteQueue", a.ProcessNoteQueue != nullptr},
         {"RenderFrame", a.RenderFrame != nullptr},
         {"Underruns", a.Underruns != nullptr}});
  const TLightsSeam& l = s.Lights;
  visit("lights", l.Provider, {{"Enable", l.Enable != nullptr}, {"Disable", l.Disable != nullptr}});
  const TMaterialsSeam& t = s.Materials;
  visit("materials", t.Provider,
        {{"ApplyDefault", t.ApplyDefault != nullptr},
         {"IsRenderTargetActive", t.IsRenderTargetActive != nullptr}});
  const TDownloadsSeam& d = s.Downloads;
  visit("downloads", d.Provider, {{"RunCompleted", d.RunCompleted != nullptr}});
  const TWindowSeam& w = s.Window;
  visit("window", w.Provider,
        {{"ApplyWindowTitle", w.ApplyWindowTitle != nullptr},
         {"RecreateWindow", w.RecreateWindow != nullptr},
         {"Shutdown", w.Shutdown != nullptr}});
}

}  // namespace

void InstallSeams(const TSeams& seams) {
  ForEachSeam(seams, [](const char* seam, const char* provider, std::initializer_list<TOperation> ops) {
    // An absent subsystem is valid, so its operations are not examined.
    if (!provider) return;
    for (const TOperation& op : ops) {
      if (op.Filled) continue;
      // A provider "x" of the audio table without Underruns gives "the audio seam of x leaves
      // Underruns out; ...".
      const std::string message = std::string("the ") + seam + " seam of " + provider + " leaves " + op.Name +
                                  " out; a provided seam fills every operation";
      FatalError(message.c_str());
    }
  });
  // Copied only after all the tables have been walked, so the check never works on a half-replaced
  // set.
  gSeams = seams;
}

const TSeams& Seams() {
  return gSeams;
}

// Reads the installed tables, so before installation each line ends in "absent", as in "models:
// absent".
std::string SeamReport() {
  std::string report;
  ForEachSeam(gSeams, [&report](const char* seam, const char* provider, std::initializer_list<TOperation>) {
    report += std::string(seam) + ": " + (provider ? provider : "absent") + "\n";
  });
  return report;
}

}  // namespace pel
