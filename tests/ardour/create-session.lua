-- Step 1: a new session with a mono track, Quellar on it, the Dummy backend's sine through it;
-- sets a few parameters and saves.
-- Usage: ardour7-lua create-session.lua <folder of this script> <session folder> <session name>
local common = dofile (arg[1] .. "/session-common.lua")
local sessionFolder, sessionName = arg[2], arg[3]

common.run (function ()
    common.startEngine ()
    common.expect (create_session (sessionFolder, sessionName, common.sampleRate) ~= nil,
                   "could not create the session")

    local tracks = Session:new_audio_track (1, 2, nil, 1, common.trackName,
                                            ARDOUR.PresentationInfo.max_order,
                                            ARDOUR.TrackMode.Normal, true)
    common.expect (tracks:size () == 1, "could not add a track")
    local track = tracks:front ()

    local quellar = nil
    for info in ARDOUR.LuaAPI.list_plugins ():iter () do
        if info.type == ARDOUR.PluginType.VST3 and info.name == "Quellar" then quellar = info end
    end
    common.expect (quellar ~= nil, "Ardour does not list Quellar among its VST3 plug-ins")

    local processor = ARDOUR.LuaAPI.new_plugin (Session, quellar.unique_id, ARDOUR.PluginType.VST3, "")
    common.expect (not processor:isnil (), "could not instantiate Quellar")
    common.expect (track:add_processor_by_index (processor, 0, nil, true) == 0,
                   "could not add Quellar to the track")
    common.expect (processor:to_insert ():plugin (0):parameter_count () == 33,
                   "Ardour does not see 33 parameters")

    -- Hear the capture port (the sine) through the track while the transport stands.
    track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput,
                                           PBD.GroupControlDisposition.NoGroup)
    common.expectSignal (track, "new session")

    for _, s in ipairs (common.settings) do
        local index = common.parameterIndex (processor, s.name)
        common.expect (ARDOUR.LuaAPI.set_processor_param (processor, index, s.normalised),
                       "could not set \"" .. s.name .. "\"")
    end
    common.expectSignal (track, "after setting parameters")

    common.expect (Session:save_state ("", false, false, false, false, false) == 0,
                   "could not save the session")
    common.expectSavedSettings (sessionFolder .. "/" .. sessionName .. ".ardour")
end)
