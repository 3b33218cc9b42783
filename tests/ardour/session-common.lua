-- Shared by the session steps that ardour7-lua runs, one process per step: a second
-- close_session() in one process hangs inside Ardour.

local M = {}

-- Host-side values set on Quellar in the first step and expected back after a reload, with
-- the plain value the plug-in's own state must hold for each.
M.settings = {
    { name = "Gain",      normalised = 0.25,   id = "gain",     plain = 2.5 },
    { name = "Cab model", normalised = 3 / 11, id = "cabModel", plain = 3 },
    { name = "Chorus",    normalised = 1,      id = "chorusOn", plain = 1 },
}

M.trackName = "Guitar"
M.sampleRate = 48000

function M.fail (message)
    error (message, 0)
end

function M.expect (condition, message)
    if not condition then M.fail (message) end
end

-- The Dummy backend is not listed by available_backends() but can be chosen. Its "Sine Wave"
-- device gives each capture port a -18 dBFS sine of a random frequency, 20 Hz to 9.6 kHz and a
-- third of the time below 30 Hz, where an amp and cabinet rightly leave next to nothing; this
-- one gives each port a fixed frequency, about 400 Hz on the first, which the track is fed from.
M.stimulusDevice = "Sine Wave 1K, 1/3 Oct"
M.stimulusPort = "system:capture_1"

function M.startEngine ()
    local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
    M.expect (backend ~= nil, "the Dummy backend is not available")
    backend:set_device_name (M.stimulusDevice)
    backend:set_sample_rate (M.sampleRate)
    M.expect (AudioEngine:start (false) == 0, "the audio engine did not start")
    print ("stimulus: " .. AudioEngine:get_pretty_name_by_name (M.stimulusPort))
end

function M.parameterIndex (processor, name)
    local plugin = processor:to_insert ():plugin (0)
    for i = 0, plugin:parameter_count () - 1 do
        local _, described = plugin:get_parameter_descriptor (i, ARDOUR.ParameterDescriptor ())
        if described[2].label == name then return i end
    end
    M.fail ("no parameter named \"" .. name .. "\"")
end

local signalFloor = -60      -- dBFS
local windowSeconds = 0.1
local steadyWindows = 10     -- a second of audio in a row: playing, not a click at the start
local signalDeadline = 30    -- seconds of wall time, for a loaded machine
local stallDeadline = 10     -- seconds of wall time for a window's worth of audio

local function seconds ()
    return ARDOUR.LuaAPI.monotonic_time () / 1e6
end

-- The loudest sample the meter sees over a stretch of audio processed after the call, or nil
-- when the engine stalls. The meter's own reading falls off slowly: a click at the plug-in's
-- start would still show seconds later over silence.
local function windowPeak (track)
    local deadline = seconds () + stallDeadline
    local meter = track:peak_meter ()
    -- The reset takes effect at the start of the next cycle, and the count may run ahead of
    -- the meter by the cycle in progress.
    local target = AudioEngine:processed_samples () + windowSeconds * M.sampleRate
                   + 2 * Session:get_block_size ()
    meter:reset_max ()
    while AudioEngine:processed_samples () < target do
        if seconds () > deadline then return nil end
        sleep (0.01)
    end
    local loudest = -math.huge
    for channel = 0, 1 do
        local level = meter:meter_level (channel, ARDOUR.MeterType.MeterMaxPeak)
        M.expect (level == level, "the meter reads NaN")
        loudest = math.max (loudest, level)
    end
    return loudest
end

local function inputPeak (track)
    track:set_meter_point (ARDOUR.MeterPoint.MeterInput)
    local peak = windowPeak (track)
    track:set_meter_point (ARDOUR.MeterPoint.MeterPostFader)
    return peak and string.format ("%.1f dBFS", peak) or "no audio processed"
end

-- Waits, up to a deadline, for the track's output meter (after the plug-in) to show the sine
-- steadily; whatever the plug-in and the host do at the start may take its time.
function M.expectSignal (track, what)
    M.expect (track:input ():audio (0):connected_to (M.stimulusPort),
              what .. ": the track's input is not connected to " .. M.stimulusPort)
    local started = seconds ()
    local deadline = started + signalDeadline
    local peaks, steady, quietest = {}, 0, math.huge
    while steady < steadyWindows do
        local peak = windowPeak (track)
        M.expect (peak ~= nil, string.format ("%s: the audio engine did not process %.1f s of audio within %d s",
                                              what, windowSeconds, stallDeadline))
        peaks[#peaks + 1] = string.format ("%.1f", peak)
        if peak > signalFloor then
            steady = steady + 1
            quietest = math.min (quietest, peak)
        else
            steady, quietest = 0, math.huge
        end
        if steady < steadyWindows and seconds () > deadline then
            local last = table.concat (peaks, " ", math.max (1, #peaks - 19))
            M.fail (string.format ("%s: no steady signal after the plug-in within %d s; peaks of the last "
                                   .. "%.1f s windows, dBFS: %s; at the track's input: %s",
                                   what, signalDeadline, windowSeconds, last, inputPeak (track)))
        end
    end
    print (string.format ("%s: output peak at least %.1f dBFS for %.1f s, %.1f s after the check began",
                          what, quietest, steadyWindows * windowSeconds, seconds () - started))
end

local base64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

local function decodeBase64 (text)
    local bytes, bits, count = {}, 0, 0
    for c in text:gmatch ("[%w%+/]") do
        bits = (bits << 6) | (base64Digits:find (c, 1, true) - 1)
        count = count + 6
        if count >= 8 then
            count = count - 8
            bytes[#bytes + 1] = string.char ((bits >> count) & 0xff)
        end
    end
    return table.concat (bytes)
end

-- The plug-in's own state as Ardour stored it in the session file: the base64 chunk holds the
-- VST3 component state, the framework's block around Quellar's state XML.
function M.savedPluginState (sessionFile)
    local file = io.open (sessionFile, "r")
    M.expect (file ~= nil, "cannot read " .. sessionFile)
    local text = file:read ("a")
    file:close ()
    local processor = text:match ('<Processor[^>]-name="Quellar".-</Processor>')
    M.expect (processor ~= nil, sessionFile .. " holds no Quellar processor")
    local chunk = processor:match ("<chunk>(.-)</chunk>")
    M.expect (chunk ~= nil, sessionFile .. " holds no state chunk for Quellar")
    return decodeBase64 (chunk)
end

function M.expectSavedSettings (sessionFile)
    local state = M.savedPluginState (sessionFile)
    M.expect (state:find ("<PARAMETERS", 1, true) ~= nil, "the saved plug-in state holds no PARAMETERS element")
    for _, s in ipairs (M.settings) do
        local value = state:match ('<PARAM id="' .. s.id .. '" value="([^"]*)"')
        M.expect (value ~= nil, "the saved plug-in state has no \"" .. s.id .. "\"")
        M.expect (math.abs (tonumber (value) - s.plain) < 1e-4,
                  string.format ("saved \"%s\" is %s, expected %g", s.id, value, s.plain))
    end
end

-- Runs one step; the exit code tells the calling script how it went (a Lua error alone would
-- leave ardour7-lua's exit code at 0).
function M.run (step)
    local ok, message = xpcall (step, debug.traceback)
    if not ok then print ("FAIL: " .. tostring (message)) end

    -- Lua's references keep the plug-in alive: drop them so that closing the session
    -- destroys the instance and the module's leak checks see a clean shutdown. Leaving with
    -- the session open, also after a failure, may crash on the way out.
    collectgarbage ("collect")
    if Session ~= nil then close_session () end
    collectgarbage ("collect")
    if ok then print ("PASS") end
    os.exit (ok and 0 or 1)
end

return M
