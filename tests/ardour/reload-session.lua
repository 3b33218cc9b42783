-- Step 2: reloads the session of step 1 in a new process, checks that Quellar is back with the
-- values set there and still processes, and saves a snapshot so that the state the restored
-- plug-in writes can be checked too.
-- Usage: ardour7-lua reload-session.lua <folder of this script> <session folder> <session name>
local common = dofile (arg[1] .. "/session-common.lua")
local sessionFolder, sessionName = arg[2], arg[3]

common.run (function ()
    common.startEngine ()
    common.expect (load_session (sessionFolder, sessionName) ~= nil, "could not load the session")

    local track = Session:route_by_name (common.trackName)
    common.expect (not track:isnil (), "the track is missing after the reload")
    local processor = track:nth_plugin (0)
    common.expect (not processor:isnil (), "the track has no plug-in after the reload")
    local plugin = processor:to_insert ():plugin (0)
    common.expect (plugin:name () == "Quellar", "the track's plug-in is \"" .. plugin:name () .. "\"")
    common.expect (plugin:parameter_count () == 33, "Ardour does not see 33 parameters after the reload")

    for _, s in ipairs (common.settings) do
        local value = ARDOUR.LuaAPI.get_processor_param (processor, common.parameterIndex (processor, s.name))
        common.expect (math.abs (value - s.normalised) < 1e-4,
                       string.format ("\"%s\" is %g after the reload, expected %g", s.name, value, s.normalised))
    end

    common.expectSignal (track, "reloaded session")

    local snapshot = "reloaded"
    common.expect (Session:save_state (snapshot, false, false, false, false, false) == 0,
                   "could not save the reloaded session")
    common.expectSavedSettings (sessionFolder .. "/" .. snapshot .. ".ardour")
end)
