// Delta reads: the layer reads of a delta window over its strips, strip 1 then strip 2, through
// the plain reads with the strip as the read rectangle.

#include "terrava/delta_window.h"
#include "windows/delta_window.h"

namespace terrava::detail {

namespace {

// Runs a layer read over the two strips of a delta window, one after the other, as plain reads
// that take the strip as their rectangle. The public overloads turn their arguments into a kind, a
// variant and an argument. deltaRead stores these in the state, so that terrava_readWithState can
// later start strip 2 with the same read. The strip state moves from strip 1 to strip 2 to
// complete, while the plain state inside the delta state keeps the place within the current strip.
// Road links differ: their first call reads the window without a strip rectangle and starts in the
// strip 2 state.
enum DeltaKind : std::int32_t {
  kSymbol = 0,
  kBackground = 1,
  kService = 3,
  kRoadLinks = 10,
  kInformation2 = 13
};
// The strip that the plain part of the state is walking. In kStrip1 the second strip is still to
// be started; in kStrip2 nothing follows once the plain read runs dry; kComplete makes further
// calls return 0.
enum StripState : std::int32_t { kStrip1 = 0, kStrip2 = 2, kComplete = 4 };

bool knownKind(std::int32_t kind) {
  return kind == kSymbol || kind == kBackground || kind == kService || kind == kRoadLinks ||
         kind == kInformation2;
}

// The plain read of the state's kind over one rectangle; the state's plain part walks it.
long readStrip(TerravaDeltaReadState& s, MapRectangle strip, unsigned long bytes, void* buffer) {
  // The delta state contains the plain state as its base, so the plain read keeps its place in the
  // same object.
  TerravaReadState* plain = &s;
  switch (s.layerKind) {
    case kSymbol:
      return terrava_readSymbolLayer(s.deltaWindow, strip, bytes, static_cast<TerravaSymbol*>(buffer), plain);
    case kBackground:
      return terrava_readBackgroundLayer(s.deltaWindow, strip, bytes, static_cast<TerravaBackground*>(buffer),
                                         plain);
    case kService:
      return terrava_readServiceLayer(s.deltaWindow, strip, bytes, static_cast<TerravaService*>(buffer),
                                      plain);
    case kRoadLinks:
      return terrava_readBackgroundLayer(s.deltaWindow, strip, s.deltaLinkCount, s.deltaLinks, s.argument,
                                         bytes, static_cast<TerravaBackground*>(buffer), plain);
    case kInformation2:
      // This kind stands for two reads: variant 0 is symbols, any other value backgrounds. The
      // argument is then the "only with information" flag, while for road links it is the mode.
      if (s.variant == 0)
        return terrava_readSymbolLayer(s.deltaWindow, strip, s.argument, bytes,
                                       static_cast<TerravaSymbolAndInformation2*>(buffer), plain);
      return terrava_readBackgroundLayer(s.deltaWindow, strip, s.argument, bytes,
                                         static_cast<TerravaBackgroundAndInformation2*>(buffer), plain);
  }
  throw TerravaException(TerravaError::InconsistentDeltaReadState, "unknown layer");
}

long deltaRead(std::int16_t window, std::int32_t kind, std::int32_t variant, std::int32_t argument,
               const char* detail, unsigned long bytes, void* buffer, TerravaDeltaReadState* state) {
  const MapWindowEntry& w = checkedDeltaWindow(window, detail);
  if (!state) throw TerravaException(TerravaError::NullDeltaReadState, detail);
  // Set before the first read, since a continuation has only the state to tell which read to start
  // on strip 2.
  state->layerKind = kind;
  state->variant = variant;
  state->argument = argument;
  state->deltaWindow = window;
  state->deltaLinkCount = 0;
  state->deltaLinks = nullptr;
  state->stripState = kStrip1;
  // Copied before strip 1 is read, so the rectangle used below does not depend on what that read
  // does to the window entry.
  const MapRectangle strip2 = w.strip2;
  const long n = readStrip(*state, w.strip1, bytes, buffer);
  // Strip 2 is begun in the same call only if strip 1 filled at most a quarter of the buffer. With
  // 4000 bytes, a result of 1200 is returned at once and 800 goes on. The state stays at strip 1
  // on the early return, so the next call continues there.
  if (static_cast<unsigned long>(n) > bytes / 4) return n;
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (n > 0) {
    // What is left of the buffer must hold more than the reserve, or the plain continuation
    // refuses it: the next call goes on from here.
    if (bytes - n <= kTerravaReadReserve) return n;
    // Asks whether strip 1 has more. Anything delivered is handed over with the state still at
    // strip 1; a result of 0 means the strip is finished.
    const long m = terrava_readWithState(static_cast<TerravaReadState*>(state), bytes - n, out + n);
    if (m > 0) return n + m;
  }
  const long k = readStrip(*state, strip2, bytes - n, out + n);
  // Set only after the read has returned, so a throw from it leaves the state at strip 1.
  state->stripState = kStrip2;
  return n + k;
}

}  // namespace

}  // namespace terrava::detail

using namespace terrava::detail;

long terrava_readSymbolLayer(std::int16_t deltaWindow, unsigned long bufferBytes, TerravaSymbol* buffer,
                             TerravaDeltaReadState* state) {
  return deltaRead(deltaWindow, kSymbol, 0, 0, "terrava_readSymbolLayer", bufferBytes, buffer, state);
}

long terrava_readSymbolLayer(std::int16_t deltaWindow, int onlyWithInformation, unsigned long bufferBytes,
                             TerravaSymbolAndInformation2* buffer, TerravaDeltaReadState* state) {
  return deltaRead(deltaWindow, kInformation2, 0, onlyWithInformation, "terrava_readSymbolLayer", bufferBytes,
                   buffer, state);
}

long terrava_readBackgroundLayer(std::int16_t deltaWindow, unsigned long bufferBytes,
                                 TerravaBackground* buffer, TerravaDeltaReadState* state) {
  return deltaRead(deltaWindow, kBackground, 0, 0, "terrava_readBackgroundLayer", bufferBytes, buffer, state);
}

long terrava_readBackgroundLayer(std::int16_t deltaWindow, int onlyWithInformation, unsigned long bufferBytes,
                                 TerravaBackgroundAndInformation2* buffer, TerravaDeltaReadState* state) {
  // Variant 1 sends the shared information kind to the background read; the symbol overload passes
  // 0.
  return deltaRead(deltaWindow, kInformation2, 1, onlyWithInformation, "terrava_readBackgroundLayer",
                   bufferBytes, buffer, state);
}

long terrava_readBackgroundLayer(std::int16_t deltaWindow, std::uint16_t linkCount,
                                 const TerravaUniqueLinkID3* links, int mode, unsigned long bufferBytes,
                                 TerravaBackground* buffer, TerravaDeltaReadState* state) {
  const char* detail = "terrava_readBackgroundLayer";
  checkedDeltaWindow(deltaWindow, detail);
  if (!state) throw TerravaException(TerravaError::NullDeltaReadState, detail);
  state->layerKind = kRoadLinks;
  state->variant = 0;
  state->argument = mode;
  state->deltaWindow = deltaWindow;
  state->deltaLinkCount = linkCount;
  state->deltaLinks = links;
  // The whole window is read in one go, so there is no second strip to start. Beginning in this
  // state makes the continuation finish when the plain read is exhausted.
  state->stripState = kStrip2;
  // The cast selects the plain overload. With the delta state's own type the same arguments would
  // match this function again and it would call itself without end.
  return terrava_readBackgroundLayer(deltaWindow, linkCount, links, mode, bufferBytes, buffer,
                                     static_cast<TerravaReadState*>(state));
}

long terrava_readServiceLayer(std::int16_t deltaWindow, unsigned long bufferBytes, TerravaService* buffer,
                              TerravaDeltaReadState* state) {
  return deltaRead(deltaWindow, kService, 0, 0, "terrava_readServiceLayer", bufferBytes, buffer, state);
}

long terrava_readWithState(TerravaDeltaReadState* state, unsigned long bufferBytes, void* buffer) {
  if (!state) throw TerravaException(TerravaError::NullDeltaReadState, "terrava_readWithState");
  if (state->stripState == kComplete) return 0;
  if (state->stripState != kStrip1 && state->stripState != kStrip2)
    throw TerravaException(TerravaError::InconsistentDeltaReadState, "unknown state");
  // The plain read goes on first, whichever strip it is in. Only when it delivers nothing does the
  // code below decide between the next strip and the end.
  const long r = terrava_readWithState(static_cast<TerravaReadState*>(state), bufferBytes, buffer);
  if (r > 0) return r;
  // An information read with a variant other than 0 or 1 ends quietly with 0, while an unknown
  // kind throws.
  if (state->layerKind == kInformation2 && state->variant != 0 && state->variant != 1) return 0;
  if (!knownKind(state->layerKind))
    throw TerravaException(TerravaError::InconsistentDeltaReadState, "unknown layer");
  // Strip 2 has run dry, so the state is closed and later calls return 0 without reading.
  if (state->stripState == kStrip2) {
    state->stripState = kComplete;
    return 0;
  }
  // The window is checked again because its strip 2 is needed here, possibly long after the first
  // call.
  const MapWindowEntry& w = checkedDeltaWindow(state->deltaWindow, "terrava_readWithState");
  const long k = readStrip(*state, w.strip2, bufferBytes, buffer);
  state->stripState = kStrip2;
  // May be 0 when strip 2 holds nothing; the state is then at strip 2, and a further call closes
  // it.
  return k;
}
