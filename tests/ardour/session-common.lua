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

-- The Dummy backend is not listed by available_backends() but can be chosen; its "Sine Wave"
-- device feeds a sine to every capture port.
function M.startEngine ()
    local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
    M.expect (backend ~= nil, "the Dummy backend is not available")
    backend:set_device_name ("Sine Wave")
    backend:set_sample_rate (M.sampleRate)
    M.expect (AudioEngine:start (false) == 0, "the audio engine did not start")
end

function M.parameterIndex (processor, name)
    local plugin = processor:to_insert ():plugin (0)
    for i = 0, plugin:parameter_count () - 1 do
        local _, described = plugin:get_parameter_descriptor (i, ARDOUR.ParameterDescriptor ())
        if described[2].label == name then return i end
    end
    M.fail ("no parameter named \"" .. name .. "\"")
end

-- Waits for the track's output meter (after the plug-in) to show the sine.
function M.expectSignal (track, what)
    local loudest = -math.huge
    for _ = 1, 50 do
        sleep (0.1)
        for channel = 0, 1 do
            local level = track:peak_meter ():meter_level (channel, ARDOUR.MeterType.MeterPeak)
            M.expect (level == level, what .. ": the output meter reads NaN")
            loudest = math.max (loudest, level)
        end
        if loudest > -60 then
            print (string.format ("%s: output peak %.1f dBFS", what, loudest))
            return
        end
    end
    M.fail (string.format ("%s: no signal after the plug-in (peak %.1f dBFS)", what, loudest))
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
    if not ok then
        print ("FAIL: " .. tostring (message))
        os.exit (1)
    end

    -- Lua's references keep the plug-in alive: drop them so that closing the session
    -- destroys the instance and the module's leak checks see a clean shutdown.
    collectgarbage ("collect")
    close_session ()
    collectgarbage ("collect")
    print ("PASS")
    os.exit (0)
end

return M
