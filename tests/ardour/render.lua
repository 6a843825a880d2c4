-- Renders a stereo WAV file through one plug-in in Ardour headless, on its
-- Dummy backend, and exports the master bus as a 32-bit float WAV file:
--     ardour7-lua render.lua TYPE PLUGIN BLOCK_FRAMES IN.wav OUT.wav SESSION_DIR
-- TYPE is LXVST, VST3 or LV2; PLUGIN the name, ID or URI Ardour knows it by
-- (VST 2 and VST 3 plug-ins must be scanned into the cache first). Prints
-- "PLUGIN ..." once the plug-in has processed, "RENDERED ..." once the
-- export is complete and checked, then leaves at once.
--
-- Ardour 7.3 aborts now and then while it closes a session or shuts down
-- (heap corruption, with its own plug-ins as often as with ours: see
-- docs/ardour-host.md). So every line is written out as printed, a session is
-- closed only where it must be ("CLOSING" before, "LOADED" after the reload),
-- and the last one is never closed: the caller can tell where a crash hit.
local kind, plugin, block, inPath, outPath, sessionDir = table.unpack(arg)
assert(sessionDir, "usage: render.lua TYPE PLUGIN BLOCK_FRAMES IN.wav OUT.wav SESSION_DIR")
local pluginType = assert(ARDOUR.PluginType[kind], "unknown plug-in type " .. kind)
local NAME = "render"
io.stdout:setvbuf("line")

local function readAll(path)
  local f = assert(io.open(path, "rb"))
  local data = f:read("a")
  f:close()
  return data
end
local function writeAll(path, data)
  local f = assert(io.open(path, "wb"))
  f:write(data)
  f:close()
end

-- The rate and length of a WAV file, from its header.
local function wavRateAndFrames(path)
  local d = readAll(path)
  assert(d:sub(1, 4) == "RIFF" and d:sub(9, 12) == "WAVE", path .. " is not a WAV file")
  local at, channels, rate, align = 13
  while at + 8 <= #d do
    local id, size = d:sub(at, at + 3), string.unpack("<I4", d, at + 4)
    if id == "fmt " then
      channels, rate = string.unpack("<I2I4", d, at + 10)
      align = string.unpack("<I2", d, at + 20)
    elseif id == "data" then
      return rate, size // align, channels
    end
    at = at + 8 + size + size % 2
  end
  error(path .. " has no data")
end
local rate, frames, channels = wavRateAndFrames(inPath)
assert(channels == 2, inPath .. " is not stereo")

-- One DSP thread: the plug-in then always runs on the backend's process
-- thread, idle cycles and export alike, and not on whichever worker of the
-- process graph takes the track in a cycle.
ARDOUR.config():set_processor_usage(1)

-- Plain 32-bit float WAV at the session's rate, no dither, no normalising.
local formatId, presetId = "7d4c1f2a-0000-4000-8000-000000000f32", "7d4c1f2a-0000-4000-8000-000000000f33"
local exportDir = assert(os.getenv("XDG_CONFIG_HOME"), "XDG_CONFIG_HOME is not set") .. "/ardour7/export"
assert(os.execute("mkdir -p '" .. exportDir .. "'"))
writeAll(exportDir .. "/f32.format", '<?xml version="1.0" encoding="UTF-8"?>\n'
  .. '<ExportFormatSpecification name="F32" id="' .. formatId .. '">'
  .. '<Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true"'
  .. ' channel-limit="256"/>'
  .. '<SampleRate rate="1"/><EncodingOptions><Option name="sample-format" value="SF_Float"/>'
  .. '<Option name="dithering" value="D_None"/></EncodingOptions></ExportFormatSpecification>\n')
writeAll(exportDir .. "/f32.preset", '<?xml version="1.0" encoding="UTF-8"?>\n'
  .. '<ExportPreset id="' .. presetId .. '" name="F32"><ExportFormat id="' .. formatId .. '"/>'
  .. '<ExportFilename><Field name="timespan" enabled="1"/></ExportFilename></ExportPreset>\n')

-- A session with one stereo track, the plug-in first on it, and no input.
local backend = assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
backend:set_device_name("Silence")
backend:set_buffer_size(tonumber(block))
assert(create_session(sessionDir, NAME, rate), "cannot create a session")
local track = Session:new_audio_track(2, 2, nil, 1, "FX", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, false, false):front()
local p = ARDOUR.LuaAPI.new_plugin(Session, plugin, pluginType, "")
assert(not p:isnil(), kind .. " plug-in not found: " .. plugin)
assert(track:add_processor_by_index(p, 0, nil, true) == 0, "cannot insert the plug-in")
-- Ardour connects a new track to the master bus on a thread of its own,
-- which need not have run when the session is saved below.
for c = 0, 1 do
  local port, bus = track:output():nth(c), Session:master_out():input():nth(c):name()
  if not port:connected_to(bus) then assert(port:connect(bus) == 0, "cannot connect the track") end
end
local playlist = track:playlist():to_stateful():id():to_s()
Session:save_state("", false, false, false, false, false)
print("CLOSING the new session")
close_session()

-- The input file as the track's one region, whole and without fades, written
-- into the saved session (no import: the file is used where it is).
local length = 282240000 // rate * frames  -- in Ardour's superclock ticks
local function region(id)
  return '<Region name="in" whole-file="' .. (id == 900003 and 1 or 0) .. '" start="a0" length="a' .. length
    .. '@a0" fade-in-active="0" fade-out-active="0" id="' .. id .. '" type="audio" source-0="900001"'
    .. ' source-1="900002" master-source-0="900001" master-source-1="900002" channels="2"/>'
end
local function source(id, channel)
  return '<Source name="' .. inPath .. '" type="audio" flags="" id="' .. id
    .. '" channel="' .. channel .. '"/>'
end
local file = sessionDir .. "/" .. NAME .. ".ardour"
local x, n = readAll(file), 0
x, n = x:gsub("<Sources/>", "<Sources>" .. source(900001, 0) .. source(900002, 1) .. "</Sources>", 1)
assert(n == 1, "no Sources in the session")
x, n = x:gsub("<Regions/>", "<Regions>" .. region(900003) .. "</Regions>", 1)
assert(n == 1, "no Regions in the session")
x, n = x:gsub('(<Playlist id="' .. playlist .. '"[^>]-)/>', "%1>" .. region(900004) .. "</Playlist>", 1)
assert(n == 1, "no playlist of the track in the session")
x, n = x:gsub('id%-counter="%d+"', 'id-counter="900100"', 1)
assert(n == 1, "no id counter in the session")
writeAll(file, x)

-- Export the master bus over the file's length.
assert(load_session(sessionDir, NAME), "cannot load the session")
print("LOADED the edited session")
for c = 0, 1 do
  assert(Session:route_by_name("FX"):output():nth(c):connected_to(Session:master_out():input():nth(c):name()),
    "the track is not connected to the master bus")
end
local export = Session:simple_export()
assert(export:set_preset(presetId), "no export preset")
local outDir, outName = outPath:match("^(.*)/([^/]+)%.wav$")
export:set_folder(outDir)
export:set_name(outName)
export:set_range(0, frames)
assert(export:run_export(), "export failed")
-- What the plug-in ran before the file, roughly: the engine's real-time
-- cycles since the session started (freewheeling ones are not counted) and
-- the export's pre-roll of silence.
print(string.format("ENGINE block=%d realtime=%d preroll=%d", tonumber(block),
  AudioEngine:processed_samples(), math.floor(ARDOUR.config():get_export_preroll() * rate + 0.5)))

-- The plug-in as Ardour saw it: its type and name, its ports, whether it
-- processed (the insert's timing statistics stay empty until it has) and
-- the module it came from (VST 2 and VST 3; an LV2 plug-in has no path).
local insert = Session:route_by_name("FX"):nth_plugin(0):to_insert()
assert(not insert:isnil(), "the track lost its plug-in")
local info = insert:plugin(0):get_info()
assert(info.type == pluginType, "the plug-in is not of type " .. kind)
print(string.format("PLUGIN type=%s name=%s inputs=%d outputs=%d active=%s processed=%s path=%s", kind,
  insert:plugin(0):name(), insert:natural_input_streams():n_audio(),
  insert:natural_output_streams():n_audio(), tostring(insert:active()),
  tostring(insert:get_stats(0, 0, 0, 0)), info.path))

local outRate, outFrames = wavRateAndFrames(outPath)
assert(outRate == rate and outFrames == frames, "the export has the wrong rate or length")
print(string.format("RENDERED frames=%d rate=%d", frames, rate))
-- Without closing the session or Ardour's own shutdown: exit() straight away.
io.stdout:flush()
os.exit(0)
