// The voice table and the note lifecycle: note on (region choice, allocation,
// start), note off with pedal holds, pairing of overlapping notes, cuts and
// the voice-stealing passes.
#include "engine/voice.h"

#include <cstring>

#include "engine/cache.h"
#include "engine/channel_state.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/instrument_access.h"
#include "engine/modulation.h"
#include "engine/tables.h"
#include "core/control.h"
#include "core/settings.h"
#include "instruments/banks.h"
#include "instruments/loading.h"


namespace {

// The slots chosen for the note being started; find-voice leaves them alone.
struct NoteSelection {
    int slots[kMaxNoteVoices];
    int count = 0;
    // Layers already picked for the same note must survive the cuts that findVoice makes for the
    // next layer, since mono mode or a shared exclusive class could otherwise match them.
    bool contains(int v) const {
        for (int i = 0; i < count; i++)
            if (slots[i] == v) return true;
        return false;
    }
};

int clampNote(int n) { return n < 0 ? 0 : (n > 127 ? 127 : n); }

// Pan of a voice from its channel and its own offset (drum note or region).
int voicePan(const Voice &v) {
    // Reads the voice's channel, key and region, so those must be set before the call. A negative
    // channel pan counts as unset and is taken as the centre, 64.
    const ChannelState &c = engineParts().channelStates[v.channel];
    int p = c.panPosition < 0 ? 64 : c.panPosition;
    int o = v.region->pan;
    if (isDrumChannel(v.channel)) {
        // A drum note's own pan replaces the region's unless it is -1, which leaves the region's
        // value in force.
        const DrumNoteParams *d = c.drumParams[v.key & 0x7F];
        if (d && d->panPosition != -1) o = d->panPosition;
    }
    // Both values are centred on 64, so one centre is subtracted: channel 100 with offset 30 gives
    // 66, while 100 with 120 gives 156 and is clamped to 127.
    int pan = p + o - 64;
    return pan < 0 ? 0 : (pan > 127 ? 127 : pan);
}

// Applying the gains can end the voice, in which case settleVoice frees the slot; after this call
// the voice may no longer be in use.
void refreshGains(Voice *v) {
    refreshVoiceGain(v);
    settleVoice(voiceIndex(v), applyGains(v));
}

// Time after which a voice held by the pedal is released (the slot's "timeout").
void setHoldTimeout(Voice *v) {
    EngineParts &E = engineParts();
    const ChannelState &c = E.channelStates[v->channel];
    // On the early returns endTime keeps the -1 from startNoteVoice, meaning no timeout. A special
    // patch or the default instrument (negative program) has no tone bank slot to read a limit
    // from.
    if (c.specialPatch) return;
    const ToneBankEntry *slot;
    if (isDrumChannel(v->channel)) {
        int set = c.bankNumber & 0x7F;
        const ToneBank *b = drumSets()[set] ? drumSets()[set] : drumSets()[0];
        slot = &b->slots[v->key & 0x7F];
    } else {
        if (c.programNumber < 0) return;
        int bank = c.bankNumber & 0x7F;
        const ToneBank *b = toneBanks()[bank] ? toneBanks()[bank] : toneBanks()[0];
        slot = &b->slots[c.programNumber & 0x7F];
    }
    // The limit is scaled by the output rate and the time ratio, then counted from the current
    // sample. A limit of 2 at rate 44100, ratio 1.0 and sample 100000 gives an endTime of 188200.
    // Zero or less sets no timeout.
    if (slot->loopLimit > 0)
        v->endTime = truncToInt32(slot->loopLimit * static_cast<double>(E.engineOutput.rate) * E.playState.timeRatio +
                                  E.playState.currentSample);
}

// Releases one sounding voice as a note-off does: held while the damper is down.
void releaseAsNoteOff(int slot) {
    EngineParts &E = engineParts();
    Voice *v = &E.voices[slot];
    // With the damper down the voice only changes to VS_HELD and goes on sounding; releaseHeld
    // later passes such voices to beginRelease.
    if (E.channelStates[v->channel].damperDown) {
        v->state = VS_HELD;
        setHoldTimeout(v);
        sendNoteState(slot);
    } else {
        beginRelease(slot);
    }
}

// Scans slots 0 to limit-1 and returns the quietest one the predicate accepts, or -1 when it
// accepts none. The comparison is strict, so on a tie the lowest slot wins: volumes 40, 25, 25
// pick the second.
template <typename Pred>
int quietestVoice(int limit, Pred pred) {
    int best = -1;
    int32_t bestVolume = 0;
    for (int i = 0; i < limit; i++) {
        const Voice &v = engineParts().voices[i];
        if (!pred(v, i)) continue;
        int32_t vol = voiceVolume(v);
        if (best < 0 || vol < bestVolume) {
            best = i;
            bestVolume = vol;
        }
    }
    return best;
}

// True when a voice playing `other` is cut by a new note of `region`: both
// are layers of one SoundFont kit in the same exclusive class.
bool sameExclusiveClass(const Sample *region, const Sample *other) {
    // Class 0 means no class and never cuts anything. The null test covers a voice that has no
    // region.
    return region->exclusiveClass != 0 && other && other->exclusiveClass == region->exclusiveClass &&
           other->exclusiveKit == region->exclusiveKit;
}

int findVoice(int ch, int key, const Sample *region, const NoteSelection &taken) {
    EngineParts &E = engineParts();
    // With overlapped voices on, a repeated key cuts only its held or released predecessors, and
    // notes still on wait for their own note-off. With it off, the mask accepts any state, so the
    // same key is always cut.
    int mask = playerSettings().overlappedVoices ? (VS_HELD | VS_RELEASED) : 0xFF;
    const AltAssignGroup *grp = exclusiveGroupOf(E.channelStates[ch].exclusiveGroups, key);
    bool mono = E.channelStates[ch].monoMode != 0;
    int first = -1;
    int upper = E.voiceTable.upperVoices;
    // The scan runs to the end even after a free slot turns up, because every conflicting voice
    // has to be cut. A cut voice is only marked dying, so its slot is not available to this note.
    for (int i = 0; i < upper; i++) {
        Voice &v = E.voices[i];
        if (v.state == VS_FREE) {
            if (first < 0) first = i;
            continue;
        }
        if (v.channel != ch || taken.contains(i)) continue;
        // The key mask applies to the same-key test alone. Mono mode cuts all other voices of the
        // channel, and an alternate-assign group cuts its members, whatever their state.
        if (((v.state & mask) && v.key == key) || mono || (grp && (v.key == key || groupHasNote(grp, v.key))) ||
            sameExclusiveClass(region, v.region))
            killVoice(i);
    }
    // Slots are tried in order of cost: a free one below the mark, then a fresh one at the mark,
    // then a stolen one. With upperVoices at 12 and a limit of 64, the second case returns 12 and
    // raises the mark to 13.
    if (first >= 0) return first;
    if (E.voiceTable.upperVoices < E.voiceTable.voiceLimit) return E.voiceTable.upperVoices++;
    return stealVoice();
}

// Takes a slot for one region of the note.
void takeSlot(int ch, int key, Sample *region, int32_t basePitch, NoteSelection *sel) {
    if (sel->count >= kMaxNoteVoices) return;
    int v = findVoice(ch, key, region, *sel);
    if (v < 0) return;
    Voice &voice = engineParts().voices[v];
    // Marking the slot at once keeps the search for the next layer from seeing it as free.
    // Channel, key and the rest are filled in later by startNoteVoice, which relies on the region
    // and base pitch stored here.
    voice.state = VS_ON;
    voice.region = region;
    voice.basePitch = basePitch;
    voice.cacheEntry = nullptr;
    sel->slots[sel->count++] = v;
}

// The regions of s[0..n-1] that play `note`, each started at basePitch.
void selectRegions(Sample *s, int n, int note, int32_t basePitch, const SeqEvent *e, int ch, int key,
                   NoteSelection *sel) {
    if (n <= 0) return;
    int32_t f = noteFrequency(note);
    // A lone region plays for any note and velocity; its ranges are not checked.
    if (n == 1) {
        takeSlot(ch, key, &s[0], basePitch, sel);
        return;
    }
    bool matched = false;
    for (int i = 0; i < n && sel->count < kMaxNoteVoices; i++) {
        // Every region whose velocity and frequency ranges both contain the note gets a voice, so
        // layers and stereo pairs sound together, up to kMaxNoteVoices.
        if (s[i].velLow <= e->data2 && e->data2 <= s[i].velHigh && s[i].freqLow <= f && f <= s[i].freqHigh) {
            takeSlot(ch, key, &s[i], basePitch, sel);
            matched = true;
        }
    }
    if (matched) return;
    // With no match, one region is still played: the one whose root frequency is nearest, ignoring
    // velocity. For f = 440000 and roots 261000 and 523000 the distances are 179000 and 83000, so
    // the second wins. On a tie the earlier region stays.
    int best = 0;
    int64_t bestDiff = -1;
    for (int i = 0; i < n; i++) {
        int64_t d = static_cast<int64_t>(s[i].freqRoot) - f;
        if (d < 0) d = -d;
        if (bestDiff < 0 || d < bestDiff) {
            best = i;
            bestDiff = d;
        }
    }
    takeSlot(ch, key, &s[best], basePitch, sel);
}

// The usual case, where the note that chooses the regions also sets the pitch. The longer form
// separates the two for drums with a playKey.
void selectRegions(Sample *s, int n, int note, const SeqEvent *e, int ch, int key, NoteSelection *sel) {
    selectRegions(s, n, note, noteFrequency(note), e, ch, key, sel);
}

void selectVoices(const SeqEvent *e, int ch, int key, NoteSelection *sel) {
    EngineParts &E = engineParts();
    ChannelState &c = E.channelStates[ch];
    int g = E.playState.globalTranspose;
    if (c.specialPatch) {
        EngineSpecialPatch sp;
        if (!findSpecialPatch(c.specialPatch, &sp)) {
            ctlMessage(MSG_WARNING, LV_VERBOSE, "Strange: Special patch %d is not installed", c.specialPatch);
            return;
        }
        selectRegions(sp.samples, sp.sampleCount, clampNote(e->data1 + g), e, ch, key, sel);
        return;
    }
    if (isDrumChannel(ch)) {
        int bank = c.bankNumber, note = e->data1;
        // The map may rewrite both bank and note in place, so the lookup below uses the mapped
        // values while key still holds the note as played.
        engineMapInstrument(c.instrumentMap, &bank, &note);
        Instrument *ip = instrumentForNote(1, bank, note);
        if (!ip || ip->sampleCount < 1) return;
        if (ip->kind == INSTR_PATCH && ip->sampleCount != 1)
            ctlMessage(MSG_WARNING, LV_VERBOSE, "Strange: percussion instrument with %d samples!", ip->sampleCount);
        if (ip->samples[0].fixedNote) note = clampNote(ip->samples[0].fixedNote);
        note &= 0x7F;
        int32_t f = noteFrequency(note);
        const DrumNoteParams *d = c.drumParams[note];
        // playKey changes the pitch only. With note 38 and playKey 40, the regions are still
        // matched against 38 but sound at the frequency of 40.
        if (d && d->playKey) f = noteFrequency(d->playKey);
        // A SoundFont drum key of several layers (a stereo pair, velocity
        // layers) plays the layers the note selects; any other drum one voice.
        if (ip->kind == INSTR_FONT && ip->sampleCount > 1) {
            selectRegions(ip->samples, ip->sampleCount, note, f, e, ch, key, sel);
            return;
        }
        takeSlot(ch, key, &ip->samples[0], f, sel);
        return;
    }
    Instrument *ip;
    if (c.programNumber < 0) {
        ip = engineDefaultInstrument();
    } else {
        int bank = c.bankNumber, program = c.programNumber;
        engineMapInstrument(c.instrumentMap, &bank, &program);
        ip = instrumentForNote(0, bank, program);
    }
    // Leaving the selection empty makes noteOn return before it touches the pairing counters.
    if (!ip || ip->sampleCount < 1) return;
    // A nonzero fixed note replaces the played one before the shifts are added, and the sum is
    // clamped again: note 120 with a global shift of 12 and no channel shift becomes 127.
    int fixed = ip->samples[0].fixedNote;
    // A key shift (GS and XG part messages) moves the pitch of the channel's
    // notes as the player's own key setting does.
    int note = clampNote((fixed ? clampNote(fixed) : e->data1) + g + c.transpose);
    selectRegions(ip->samples, ip->sampleCount, note, e, ch, key, sel);
    // A prescan needs the chosen regions but skips the cache lookup, so its voices keep the
    // instrument's own samples.
    if (E.engineState.prescanning) return;
    // The cache is looked up by region and note alone, which cannot describe a gliding pitch, so
    // portamento turns it off for the note.
    bool useCache = !playerSettings().loadWhilePlaying && playerSettings().cacheSize > 0 && c.portamentoOn == 0;
    // With a fixed note the computed note no longer tells the played keys apart, so the sounding
    // key is used instead.
    int cacheKey = fixed ? key : note;
    for (int i = 0; i < sel->count; i++) {
        Voice &v = E.voices[sel->slots[i]];
        v.cacheEntry = nullptr;
        if (!useCache) continue;
        CacheEntry *entry = nullptr;
        Sample *copy = cacheLookup(v.region, cacheKey, &entry);
        // The region is swapped only when both the copy and its entry were found. This has to
        // happen before startNoteVoice, which takes its loop, vibrato and envelope settings from
        // whatever region the voice then holds.
        if (copy && entry) {
            v.cacheEntry = entry;
            v.region = copy;
        }
    }
}

}  // namespace

// Starts the note on slot v; false when the voice ended (or never began).
bool startNoteVoice(const SeqEvent *e, int slot, int32_t id, int rest) {
    // Expects a slot prepared by selectNoteVoices, with its region set. On false the slot has
    // already been freed and must not be touched. rest is the number of layers of this note still
    // to be started after this one.
    EngineParts &E = engineParts();
    int key = soundingNote(e->chan & 31, e->data1);
    Voice *v = &E.voices[slot];
    int ch = e->chan & 31;
    ChannelState &c = E.channelStates[ch];
    const Sample *s = v->region;

    v->state = VS_ON;
    v->channel = static_cast<uint8_t>(ch);
    v->key = static_cast<uint8_t>(key);
    v->velocity = e->data2;
    // A voice that is its own partner is unpaired, which clears any link left by the slot's
    // previous use.
    v->partner = static_cast<uint8_t>(slot);

    v->position = 0;
    EngineSpecialPatch sp;
    if (c.specialPatch && findSpecialPatch(c.specialPatch, &sp)) {
        // Positions carry 12 fraction bits, so a start offset of 1000 becomes 4096000. The shift
        // is done in 64 bits because offsets from 524288 up would not fit in 32.
        int64_t pos = static_cast<int64_t>(*sp.startOffset) << 12;
        // An offset past the end of an unlooped sample leaves nothing to play, so the voice is
        // dropped without a state event. In a looped sample such an offset starts at the loop's
        // beginning instead.
        if (!(s->modeFlags & SMODE_LOOP)) {
            if (pos > s->dataEnd) {
                freeVoice(slot);
                return false;
            }
        } else if (pos > s->loopEnd) {
            pos = s->loopBegin;
        }
        v->position = static_cast<int32_t>(pos);
    }

    v->step = 0;
    v->modDepth = c.modDepth;
    v->startDelay = 0;
    // noteOff releases only voices whose pairId matches, and all layers of one note share it. It
    // is 0 for every note when overlapped voices are off.
    v->pairId = id;

    v->tremPhase = 0;
    v->tremPhaseStep = s->tremPhaseStep;
    v->tremSweepStep = s->tremSweepStep;
    v->tremSweepPos = 0;
    v->tremGain = 1.0;
    v->vibSweepStep = s->vibSweepStep;
    v->vibSweepPos = 0;

    if (vibratoOverrideActive(ch)) {
        v->vibInterval = c.vibRateOverride;
        v->vibDepth = c.vibDepthOverride;
        v->vibDelay = c.vibDelayOverride;
    } else {
        v->vibInterval = s->vibStepSamples;
        v->vibDepth = s->vibDepth;
        v->vibDelay = 0;
    }
    // The base interval comes from the region even when the channel overrides the rate in use.
    v->vibIntervalBase = s->vibStepSamples;
    v->vibPhase = 0;
    v->vibCounter = 0;
    // Cached steps belong to the slot's previous note and would give this one the wrong vibrato.
    memset(v->vibStepCache, 0, sizeof v->vibStepCache);

    v->panPosition = voicePan(*v);

    v->portaCounter = 0;
    v->portaInterval = 0;
    // An interval of 0 with portamento on means the controls have not been worked out yet, so they
    // are computed at the first note that needs them.
    if (c.portamentoOn && c.portaInterval == 0) updatePortamento(ch);
    if (c.portaInterval != 0) {
        if (c.lastNotePitch == -1) {
            // The first note does not glide; the next one recomputes the controls.
            c.lastNotePitch = key << 8;
            c.portaInterval = 0;
        } else {
            v->portaInterval = c.portaInterval;
            v->portaStep = c.portaStep;
            // The offset is in 1/256 of a key: going from key 60 to 64 gives 15360 - 16384 =
            // -1024, so the voice starts four keys below its target. An offset of 0 needs no glide
            // and switches it off.
            v->portaOffset = c.lastNotePitch - key * 256;
            if (v->portaOffset == 0) v->portaInterval = 0;
        }
    }
    // Only the last layer records the pitch. If an earlier one did, the layers after it would find
    // an offset of 0 and not glide with the first.
    if (rest == 0) c.lastNotePitch = key << 8;

    // Pitch and gain depend on the fields set above, such as the glide offset and pan, so they are
    // computed only now, before the envelope starts.
    refreshVoicePitch(v);
    refreshVoiceGain(v);

    v->controlCounter = 0;
    if (s->modeFlags & SMODE_ENVELOPE) {
        v->envStage = 0;
        v->envLevel = 0;
        // Either call can end the voice at once, for example when the envelope has nothing to
        // play. settleVoice has then freed the slot, so the function leaves without writing to it.
        if (settleVoice(slot, enterNextStage(v))) return false;
        if (settleVoice(slot, applyGains(v))) return false;
    } else {
        v->envDelta = 0;
        if (settleVoice(slot, applyGains(v))) return false;
    }
    v->endTime = -1;
    sendNoteState(slot);
    return true;
}

// Choosing is not passive: it may cut or steal other voices, and the returned slots are already
// marked VS_ON. Entries of slots beyond the returned count are not written.
int selectNoteVoices(const SeqEvent *e, int slots[kMaxNoteVoices]) {
    int ch = e->chan & 31;
    NoteSelection sel;
    selectVoices(e, ch, soundingNote(ch, e->data1), &sel);
    for (int i = 0; i < sel.count; i++) slots[i] = sel.slots[i];
    return sel.count;
}

// Reports the state the slot has at this moment, so it must follow the state change. It works
// after freeVoice too, which leaves channel, key and velocity in place.
void sendNoteState(int slot) {
    EngineParts &E = engineParts();
    if (E.engineState.prescanning) return;
    const Voice &v = E.voices[slot];
    sendEngineEvent(EV_NOTE_STATE, true, v.state, v.channel, v.key, v.velocity);
}

// Equal head and tail mean that no note is waiting for its note-off, so zeroing both forgets the
// open notes. A negative channel clears all channels.
void clearPairQueues(int ch) {
    EngineParts &E = engineParts();
    if (ch < 0) {
        memset(E.voiceTable.pairHead, 0, sizeof E.voiceTable.pairHead);
        memset(E.voiceTable.pairTail, 0, sizeof E.voiceTable.pairTail);
    } else {
        memset(E.voiceTable.pairHead[ch & 31], 0, sizeof E.voiceTable.pairHead[0]);
        memset(E.voiceTable.pairTail[ch & 31], 0, sizeof E.voiceTable.pairTail[0]);
    }
}

void initVoices() {
    EngineParts &E = engineParts();
    for (int i = 0; i < kMaxVoices; i++) {
        memset(&E.voices[i], 0, sizeof E.voices[i]);
        E.voices[i].state = VS_FREE;
        // Zero filling alone would leave every slot naming slot 0 as its partner; unpaired voices
        // must name themselves.
        E.voices[i].partner = static_cast<uint8_t>(i);
        E.voices[i].endTime = -1;
    }
    E.voiceTable.upperVoices = 0;
    clearPairQueues(-1);
}

int32_t voiceVolume(const Voice &v) {
    // In pan mode 0 the louder side counts, so gains of 30 left and 80 right give 80. In the other
    // modes only the left gain is looked at.
    if (v.panMode == 0 && v.rightGain > v.leftGain) return v.rightGain;
    return v.leftGain;
}

bool isDrumFixed(const Voice &v) { return v.region && v.region->fixedNote != 0 && isDrumChannel(v.channel); }

// Only marks the voice and announces it; the slot stays occupied until the voice is freed.
void killVoice(int slot) {
    engineParts().voices[slot].state = VS_DYING;
    sendNoteState(slot);
}

void killAllVoices() {
    EngineParts &E = engineParts();
    for (int i = 0; i < E.voiceTable.upperVoices; i++)
        if (E.voices[i].state & (VS_ON | VS_HELD | VS_RELEASED)) killVoice(i);
    // Without this, note-offs arriving later would still be matched against notes that have been
    // cut.
    clearPairQueues(-1);
}

void freeVoice(int slot) {
    EngineParts &E = engineParts();
    Voice &v = E.voices[slot];
    int p = v.partner;
    if (p != slot) {
        // The partner is unlinked only if it points back here. With 5 and 9 paired, freeing 9
        // leaves each as its own partner. No event is sent; callers that want one call
        // sendNoteState afterwards.
        if (E.voices[p].partner == slot) E.voices[p].partner = static_cast<uint8_t>(p);
        v.partner = static_cast<uint8_t>(slot);
    }
    v.state = VS_FREE;
}

void voiceEnded(int slot) {
    // The state is read before freeVoice overwrites it. A dying voice was already announced by
    // killVoice, so its end is not reported a second time.
    bool dying = engineParts().voices[slot].state == VS_DYING;
    freeVoice(slot);
    if (!dying) sendNoteState(slot);
}

// Turns the result of an envelope or gain step into slot bookkeeping. True means the slot is now
// free and the caller must stop using the voice.
bool settleVoice(int slot, VoiceResult r) {
    switch (r) {
    case kVoiceGoesOn:
        return false;
    case kVoiceFreed:
        freeVoice(slot);
        sendNoteState(slot);
        return true;
    case kVoiceEnded:
        voiceEnded(slot);
        return true;
    }
    return false;
}

void beginRelease(int slot) {
    EngineParts &E = engineParts();
    Voice *v = &E.voices[slot];
    if (v->region->modeFlags & SMODE_ENVELOPE) {
        v->state = VS_RELEASED;
        // Stage 3 is set by hand so that enterNextStage moves on from there, whichever stage the
        // envelope had reached. The new gains are applied at once, and either step may already end
        // the voice.
        v->envStage = 3;
        if (settleVoice(slot, enterNextStage(v))) return;
        if (settleVoice(slot, applyGains(v))) return;
        sendNoteState(slot);
        return;
    }
    // In PCM mode a voice without an envelope gets no release phase and is freed immediately.
    if (E.engineSong.pcmMode != 0) {
        freeVoice(slot);
        sendNoteState(slot);
        return;
    }
    // The check keeps a voice that is already released from sending the same event again.
    if (v->state != VS_RELEASED) {
        v->state = VS_RELEASED;
        sendNoteState(slot);
    }
}

void noteOn(const SeqEvent *e) {
    EngineParts &E = engineParts();
    int ch = e->chan & 31;
    int key = soundingNote(ch, e->data1);
    int slots[kMaxNoteVoices];
    int count = selectNoteVoices(e, slots);
    if (count == 0) return;

    int32_t id = 0;
    // Each note-on takes the next number and each note-off takes the oldest open one. With head
    // and tail at 3, two note-ons get 3 and 4, and the first note-off then releases 3.
    if (playerSettings().overlappedVoices) id = E.voiceTable.pairHead[ch][key]++;

    ChannelState &c = E.channelStates[ch];
    for (int i = 0; i < count; i++) {
        int slot = slots[i];
        int rest = count - 1 - i;
        DrumNoteParams *d = isDrumChannel(ch) ? c.drumParams[key] : nullptr;
        // The random pan is stored before startNoteVoice, which reads it through voicePan. It is
        // drawn anew for each layer, and a drum note's own setting takes precedence over the
        // channel's.
        if (d && d->randomPan) {
            d->panPosition = engineRandom(128);
        } else if (c.randomPan) {
            c.panPosition = static_cast<int8_t>(engineRandom(128));
            sendEngineEvent(EV_CHANNEL_PAN, true, ch, c.panPosition);
        }
        if (!startNoteVoice(e, slot, id, rest)) continue;
        Voice &v = E.voices[slot];
        // Clears what the slot's last note left in the gain ramps. This comes before the chorus
        // and delay calls, which receive just the slot number and so see the voice as it stands.
        v.prevLeftGain = v.prevRightGain = 0;
        v.leftRampRest = v.rightRampRest = 0;
        v.leftRampStep = v.rightRampStep = 0;
        if (c.chorusSend != 0 || playerSettings().chorusSurround) {
            if (playerSettings().chorusSurround)
                surroundChorusCopy(slot, c.chorusSend);
            else
                chorusCopy(slot, c.chorusSend);
        }
        if (c.delaySend != 0) delayCopies(slot, c.delaySend);
    }
}

void noteOff(const SeqEvent *e) {
    EngineParts &E = engineParts();
    int ch = e->chan & 31;
    int key = soundingNote(ch, e->data1);
    int32_t id = 0;
    if (playerSettings().overlappedVoices) {
        uint8_t &head = E.voiceTable.pairHead[ch][key];
        uint8_t &tail = E.voiceTable.pairTail[ch][key];
        // No open note for this key: the tail must not pass the head, or later note-offs would be
        // paired with the wrong notes.
        if (head == tail) {
            ctlMessage(MSG_WARNING, LV_DEBUG_SILLY, "channel=%d, note=%d: Voice is already OFF", ch, key);
            return;
        }
        id = tail++;
    }
    for (int i = 0; i < E.voiceTable.upperVoices; i++) {
        const Voice &v = E.voices[i];
        // Voices held by the pedal or already released are passed over; all layers with the
        // matching id are released together.
        if (v.state == VS_ON && v.channel == ch && v.key == key && v.pairId == id) releaseAsNoteOff(i);
    }
}

// Acts like a note-off for each sounding voice, so voices stay held if the damper is down.
// allSoundsOff, in contrast, ignores the pedal and cuts held and released voices too.
void allNotesOff(int ch) {
    EngineParts &E = engineParts();
    ch &= 31;
    ctlMessage(MSG_INFO, LV_DEBUG, "All notes off on channel %d", ch);
    for (int i = 0; i < E.voiceTable.upperVoices; i++)
        if (E.voices[i].state == VS_ON && E.voices[i].channel == ch) releaseAsNoteOff(i);
    clearPairQueues(ch);
}

void allSoundsOff(int ch) {
    EngineParts &E = engineParts();
    ch &= 31;
    for (int i = 0; i < E.voiceTable.upperVoices; i++)
        if ((E.voices[i].state & (VS_ON | VS_HELD | VS_RELEASED)) && E.voices[i].channel == ch) killVoice(i);
    clearPairQueues(ch);
}

void releaseHeld(int ch) {
    EngineParts &E = engineParts();
    ch &= 31;
    for (int i = 0; i < E.voiceTable.upperVoices; i++)
        if (E.voices[i].state == VS_HELD && E.voices[i].channel == ch) beginRelease(i);
}

void keyPressure(const SeqEvent *e) {
    EngineParts &E = engineParts();
    int ch = e->chan & 31;
    int key = soundingNote(ch, e->data1);
    for (int i = 0; i < E.voiceTable.upperVoices; i++) {
        Voice &v = E.voices[i];
        // The pressure replaces the velocity, and the gains are recomputed from it. Held and
        // released voices keep their level.
        if (v.state == VS_ON && v.channel == ch && v.key == key) {
            v.velocity = e->data2;
            refreshGains(&v);
        }
    }
}

void channelPressure(const SeqEvent *e) {
    EngineParts &E = engineParts();
    int ch = e->chan & 31;
    for (int i = 0; i < E.voiceTable.upperVoices; i++) {
        Voice &v = E.voices[i];
        if (v.state == VS_ON && v.channel == ch) {
            // Channel pressure carries its value in data1, whereas key pressure has the key there
            // and the value in data2.
            v.velocity = e->data1;
            refreshGains(&v);
        }
    }
}

int stealVoice() {
    EngineParts &E = engineParts();
    int limit = E.voiceTable.upperVoices;
    // Victims are sought from least to most audible loss: released voices, dying ones, held ones,
    // the upper half of a pair, then any voice. Drums with a fixed note are spared among released
    // voices and until the very last pass.
    int victim = quietestVoice(limit, [](const Voice &v, int) { return v.state == VS_RELEASED && !isDrumFixed(v); });
    if (victim < 0)
        victim = quietestVoice(limit, [](const Voice &v, int) {
            return v.state == VS_DYING || (v.state == VS_RELEASED && !isDrumFixed(v));
        });
    if (victim < 0) victim = quietestVoice(limit, [](const Voice &v, int) { return v.state == VS_HELD; });
    if (victim >= 0) {
        E.voiceTable.notesCut++;
    } else {
        // The second voice of a chorus pair; its partner takes over the full level.
        victim = quietestVoice(limit, [](const Voice &v, int i) { return v.state != VS_FREE && v.partner < i; });
        if (victim >= 0) {
            E.voiceTable.notesCut++;
            // The partner is fetched before freeVoice breaks the link. Its velocity doubles to
            // make up for the lost half, 100 becoming 200; a MIDI velocity of at most 127 still
            // fits in eight bits. It also returns to the channel's pan, or to 64 if that is unset.
            Voice &p = E.voices[E.voices[victim].partner];
            p.velocity = static_cast<uint8_t>(p.velocity * 2);
            int pan = E.channelStates[p.channel].panPosition;
            p.panPosition = pan < 0 ? 64 : pan;
            refreshGains(&p);
        }
    }
    if (victim < 0) {
        // From here on a voice that is still needed has to go, so it is counted as lost rather
        // than cut. -1 remains only when no slot below the mark is in use.
        E.voiceTable.notesLost++;
        victim = quietestVoice(limit, [](const Voice &v, int) { return v.state != VS_FREE && !isDrumFixed(v); });
        if (victim < 0) victim = quietestVoice(limit, [](const Voice &v, int) { return v.state != VS_FREE; });
        if (victim < 0) return -1;
    }
    freeVoice(victim);
    sendNoteState(victim);
    return victim;
}

// Finds a slot for an extra voice. Unlike stealVoice it never takes one that is on or dying, so an
// effect cannot silence a playing note; -1 means there is no slot to give.
int findFreeVoiceForEffect() {
    EngineParts &E = engineParts();
    int limit = E.voiceTable.voiceLimit;
    for (int i = 0; i < limit; i++) {
        if (E.voices[i].state == VS_FREE) {
            // The mark must cover the new slot, because the loops over voices stop at upperVoices.
            if (i >= E.voiceTable.upperVoices) E.voiceTable.upperVoices = i + 1;
            return i;
        }
    }
    E.voiceTable.upperVoices = limit;
    int victim = quietestVoice(limit, [](const Voice &v, int) {
        return v.state != VS_FREE && !(v.state & (VS_ON | VS_DYING)) && !isDrumFixed(v);
    });
    if (victim < 0) return -1;
    freeVoice(victim);
    sendNoteState(victim);
    return victim;
}

void rePanChannel(int ch) {
    EngineParts &E = engineParts();
    ch &= 31;
    const ChannelState &c = E.channelStates[ch];
    bool chorus = c.chorusSend != 0 || playerSettings().chorusSurround;
    for (int i = 0; i < E.voiceTable.upperVoices; i++) {
        Voice &v = E.voices[i];
        if (!(v.state & (VS_ON | VS_HELD)) || v.channel != ch) continue;
        int p = voicePan(v);
        if (chorus && v.partner != i) {
            if (v.partner < i) continue;  // the pair is placed from its lower voice
            Voice &w = E.voices[v.partner];
            if (!playerSettings().chorusSurround) {
                v.panPosition = p;
                // A near-centre voice gets its partner at a random place around the middle;
                // otherwise the partner goes to a far side. Pan 20 puts it at 127, 100 at 0, 40 at
                // 0 and 80 at 127.
                if (p >= 61 && p <= 67)
                    w.panPosition = 44 + engineRandom(40);
                else if (p < 32)
                    w.panPosition = 127;
                else if (p > 95)
                    w.panPosition = 0;
                else
                    w.panPosition = p < 64 ? 0 : 127;
            } else {
                // The pair is spread evenly around p, as far as the nearer edge allows. For p =
                // 100, d is the least of 63, 99 and 27, giving 73 and 127; for p = 64 it is 63,
                // giving 1 and 127.
                if (p == 0) p = 1;
                int d = 63;
                if (d > p - 1) d = p - 1;
                if (d > 127 - p) d = 127 - p;
                v.panPosition = p - d;
                w.panPosition = p + d;
            }
            refreshGains(&v);
            refreshGains(&w);
            continue;
        }
        v.panPosition = p;
        refreshGains(&v);
    }
}

void rePanDrumNote(int ch, int note) {
    EngineParts &E = engineParts();
    ch &= 31;
    note &= 0x7F;
    const ChannelState &c = E.channelStates[ch];
    const DrumNoteParams *d = c.drumParams[note];
    if (!d) return;
    // As in voicePan, one centre is subtracted when the channel has a pan: drum 90 with channel 34
    // gives 60.
    int p = c.panPosition < 0 ? d->panPosition : d->panPosition + c.panPosition - 64;
    p = p < 0 ? 0 : (p > 127 ? 127 : p);
    for (int i = 0; i < E.voiceTable.upperVoices; i++) {
        Voice &v = E.voices[i];
        if ((v.state & (VS_ON | VS_HELD)) && v.channel == ch && v.key == note) {
            v.panPosition = p;
            refreshGains(&v);
        }
    }
}

void moveVoice(int from, int to) {
    EngineParts &E = engineParts();
    if (from == to) return;
    E.voices[to] = E.voices[from];
    Voice &v = E.voices[to];
    // The links must follow the move. An unpaired voice names its new slot; if 9 is paired with 5
    // and moves to 3, then 5 is made to point to 3. The old slot ends up free and unpaired.
    if (v.partner == from) {
        v.partner = static_cast<uint8_t>(to);
    } else if (E.voices[v.partner].partner == from) {
        E.voices[v.partner].partner = static_cast<uint8_t>(to);
    }
    E.voices[from].state = VS_FREE;
    E.voices[from].partner = static_cast<uint8_t>(from);
}

int countActiveVoices() {
    EngineParts &E = engineParts();
    int n = 0;
    // Dying voices count as active, since they still occupy their slots.
    for (int i = 0; i < E.voiceTable.upperVoices; i++)
        if (E.voices[i].state != VS_FREE) n++;
    return n;
}

void lowerUpperVoices() {
    // Trims only the free slots at the top: with the mark at 8, slots 5 to 7 free and 4 in use, it
    // drops to 5. Free slots lower down stay below the mark and are reused by findVoice.
    EngineParts &E = engineParts();
    while (E.voiceTable.upperVoices > 0 && E.voices[E.voiceTable.upperVoices - 1].state == VS_FREE) E.voiceTable.upperVoices--;
}
