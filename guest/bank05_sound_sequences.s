; Bank 5: the sound driver's per-voice interpreters (4F5D-53F5): the sequence step with its notes and
; commands, the flow commands on the voices' stacks in page DF, note frequency and length, the release
; countdown, the second per-voice script, the output volume, and the small helpers they share (register
; address in the layer image, nibble sign extension, frequency adjustment, 8 x 8 multiply on
; sound_ram_table). Every routine takes the voice number in B and leaves it there; DE is the position in
; the stream being read.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "sound.inc"

	.area _BANK05_SOUND_SEQUENCES (ABS)

	.org 0x54f5d
; func_05_4f5d (sequence_step): counts the voice's note down; when it has run out, reads notes and commands
; from DE until a note or wait of non-zero length, or the end of the voice. In: B = voice, DE = its
; voice_seq_ptr, layer_image_offset set. Out: DE = the new position; A, C, H, L and the flags changed.
sequence_step::
func_05_4f5d::
	ld	hl,#voice_length
	ld	a,l
	add	a,b
	ld	l,a
	dec	(hl)
	ret	nz
	jr	sequence_read
; func_05_4f67 (sequence_next): steps over the last byte of an element and reads on.
sequence_next::
func_05_4f67::
	inc	de
; func_05_4f68 (sequence_read): reads the element at DE.
sequence_read::
func_05_4f68::
	ld	a,(de)
	ld	c,a
	and	#0xe0
	cp	#0xe0
	jp	z,sequence_command
	ld	hl,#voice_channel
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	cp	#CHANNEL_NOISE
	jr	nz,sequence_tone_note
; Noise note: bit 4 keeps NR43, 0Fh rests, 0-0Eh select the noise from noise_table.
	bit	4,c
	jr	nz,sequence_played
	ld	a,c
	and	#0x0f
	cp	#0x0f
	jr	z,sequence_rest
	ld	hl,#noise_table
	add	a,l
	ld	l,a
	ld	c,(hl)
	ld	a,#0x12			; NR43 in the layer image
	call	image_address_index
	ld	(hl),c
	jr	sequence_played
; Tone or wave note: bits 4-0 are a signed offset from the base note; 10h rests.
sequence_tone_note:
	ld	a,c
	and	#0x1f
	cp	#0x10
	jr	z,sequence_rest
	bit	4,a
	jr	z,sequence_offset
	or	#0xe0			; value - 20h
sequence_offset:
	ld	c,a
	ld	hl,#voice_base_note
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,c
	add	a,(hl)			; pitch index
	push	de
	call	note_frequency
	pop	de
; A played note: its length, its release point (FFh: none) and the note-on script.
sequence_played:
	call	note_length
	push	af
	ld	hl,#voice_release
	ld	a,l
	add	a,b
	ld	l,a
	ld	(hl),#0xff
	ld	a,l
	add	a,#voice_gate - voice_release
	ld	l,a
	ld	a,(hl)
	and	a
	jr	z,sequence_note_end
	ld	c,a
	pop	af
	push	af
	push	de
	ld	e,a
	ld	a,c
	call	multiply		; length x gate
	pop	de
	ld	a,h			; the release point: the product's high byte
	ld	hl,#voice_release
	ld	c,a
	ld	a,l
	add	a,b
	ld	l,a
	ld	(hl),c
; The note's last byte; a length of 0 reads on in the same update. The note-on script restarts either way.
sequence_note_end:
	pop	af
	and	a
	jr	nz,sequence_note_done
	call	note_on_restart
	jr	sequence_next
sequence_note_done:
	inc	de
	jp	note_on_restart
; A rest: its length; a pending or absent release starts at once (the countdown runs next).
sequence_rest:
	call	note_length
	ld	c,a
	ld	hl,#voice_release
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	and	a
	jr	z,sequence_rest_end
	ld	(hl),#1
sequence_rest_end:
	ld	a,c
	and	a
	jp	z,sequence_next
	inc	de
	ret

	.org 0x54ffb
; func_05_4ffb (note_on_restart): starts the note-on script of the voice's record unless bit 7 of
; voice_script_record is set. DE preserved; A, H, L and the flags changed.
note_on_restart::
func_05_4ffb::
	ld	hl,#voice_script_record
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	and	#0x80
	ret	nz
	ld	a,(hl)
; func_05_5006 (script_start_record): A = record number: starts its note-on script.
script_start_record::
func_05_5006::
	add	a,a
	add	a,a
; func_05_5008 (script_start): A = byte offset in script_record_table: the script at the word there becomes
; the voice's second script, with its stack top and a wait of 1 (read in this update's script step).
; DE preserved; A, H, L and the flags changed.
script_start::
func_05_5008::
	push	de
	ld	e,a
	ld	d,#0
	ld	hl,#script_record_table
	add	hl,de
	ld	a,(hl+)
	ld	e,a
	ld	d,(hl)
	ld	hl,#voice_script_ptr
	ld	a,l
	add	a,b
	ld	l,a
	ld	(hl),e
	ld	a,l
	add	a,#8
	ld	l,a
	ld	(hl),d
	ld	hl,#script_stack_tops
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	ld	e,a
	ld	hl,#voice_script_sp
	ld	a,l
	add	a,b
	ld	l,a
	ld	(hl),e
	ld	hl,#voice_script_wait
	ld	a,l
	add	a,b
	ld	l,a
	ld	(hl),#1
	pop	de
	ret

; func_05_5038 (note_length): the length of the note at DE: length code 6 takes the next byte (DE moves onto
; it), codes 0-5 the voice's length set in length_table. Out: A = the length, voice_length + v = A, HL = its
; address; C and the flags changed.
note_length::
func_05_5038::
	ld	a,(de)
	and	#0xe0
	cp	#0xc0
	jr	nz,length_from_set
	inc	de
	ld	a,(de)
	jr	length_store
length_from_set:
	swap	a
	rrca
	and	#0x07			; the length code
	ld	c,a
	ld	hl,#voice_length_set
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	add	a,c
	ld	hl,#length_table
	add	a,l
	ld	l,a
	jr	nc,length_read
	inc	h
length_read:
	ld	a,(hl)
length_store:
	push	af
	ld	hl,#voice_length
	ld	a,l
	add	a,b
	ld	l,a
	pop	af
	ld	(hl),a
	ret

; The sequence commands (E0h-FFh), C = the command byte. "Continue" commands leave DE on their last byte
; and read on through sequence_next.

; E1h n: sound_marker = n.
seq_marker:
	inc	de
	ld	a,(de)
	ld	(sound_marker),a
	jr	seq_continue_low

; E2h lo hi: the frequency registers set directly (NR30 = 80h first on the wave channel); the note-on script
; restarts as for a note.
seq_frequency:
	inc	de
	ld	a,(de)
	ld	c,a
	inc	de
	ld	a,(de)
	push	de
	ld	d,a
	ld	e,c
	call	frequency_store
	pop	de
	call	note_on_restart
	jr	seq_continue_low

; E3h n: the frequency lowered by n (n = 80h lowers by 128).
seq_pitch_down:
	inc	de
	ld	a,(de)
	cpl
	inc	a
	push	de
	ld	e,a
	ld	d,#0
	bit	7,a
	jr	z,seq_pitch_down_add
	dec	d
seq_pitch_down_add:
	call	frequency_adjust
	pop	de
	jr	seq_continue_low

; F1h d: volume scale + d (signed), kept within 0-15; then as F0h.
seq_volume_change:
	inc	de
	ld	a,(de)
	ld	c,a
	ld	hl,#voice_volume
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	swap	a
	and	#0x0f
	bit	7,c
	jr	nz,seq_volume_down
	add	a,c
	cp	#0x10
	jr	c,seq_volume_scale_set
	ld	a,#0x0f
	jr	seq_volume_scale_set
seq_volume_down:
	add	a,c
	jr	c,seq_volume_scale_set
	xor	a
	jr	seq_volume_scale_set

; F0h n: volume scale = n AND 0Fh (the script's volume kept), the output volume recomputed.
seq_volume_scale:
	inc	de
	ld	a,(de)
	and	#0x0f
seq_volume_scale_set:
	swap	a
	ld	c,a
	ld	hl,#voice_volume
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	and	#0x0f
	or	c
	ld	(hl),a
	call	output_volume
seq_continue_low:
	jp	sequence_next

; F2h n: length set n.
seq_length_set:
	inc	de
	ld	a,(de)
	ld	c,a
	add	a,a
	add	a,c
	add	a,a			; 6 x n
	ld	hl,#voice_length_set
	jr	seq_store_voice

sequence_command:
	ld	a,c
	cp	#0xe1
	jr	z,seq_marker
	cp	#0xe2
	jr	z,seq_frequency
	cp	#0xe3
	jr	z,seq_pitch_down
	cp	#0xf0
	jr	z,seq_volume_scale
	cp	#0xf1
	jr	z,seq_volume_change
	cp	#0xf2
	jr	z,seq_length_set
	cp	#0xfe
	jr	z,seq_panning
	cp	#0xf4
	jr	z,seq_gate
	cp	#0xf5
	jr	z,seq_base_note
	cp	#0xf6
	jr	z,seq_script_record
	cp	#0xf7			; 50FC
	jr	z,seq_pitch_table
	cp	#0xff
	jr	z,seq_end
	cp	#0xf3
	jr	z,seq_wait
; Jump, call, return, loop start and end on the sequence stack; any other byte leaves DE where it is.
	ld	hl,#voice_seq_sp
	call	flow_command
	jp	sequence_read

; F4h n: gate n.
seq_gate:
	inc	de
	ld	a,(de)
	ld	hl,#voice_gate
	jr	seq_store_voice

; F7h n: frequency table n.
seq_pitch_table:
	inc	de
	ld	a,(de)
	ld	hl,#voice_pitch_table
	jr	seq_store_voice

; F5h n: base note n.
seq_base_note:
	inc	de
	ld	a,(de)
	ld	hl,#voice_base_note
; A into the per-voice array at HL, then read on.
seq_store_voice:
	ld	c,a
	ld	a,l
	add	a,b
	ld	l,a
	ld	(hl),c
seq_continue:
	jp	sequence_next

; F6h n: script record n; with bit 7 set, the note-on script of record n AND 3Fh starts now and notes no
; longer restart it.
seq_script_record:
	inc	de
	ld	a,(de)
	ld	c,a
	ld	hl,#voice_script_record
	ld	a,l
	add	a,b
	ld	l,a
	ld	(hl),c
	bit	7,c
	jr	z,seq_continue
	ld	a,c
	and	#0x3f
	call	script_start_record
	jr	seq_continue

; FEh p: the channel's panning in its layer: bit 0 left (NR51 bit 4 + channel), bit 1 right (bit channel).
seq_panning:
	inc	de
	ld	a,(de)
	ld	c,a
	ld	hl,#voice_channel
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	rrca
	rrca
	and	#0x03			; channel index 0-3
	push	de
	ld	e,a
	add	a,#<music_panning
	bit	2,b
	jr	nz,seq_panning_layer
	sub	a,#music_panning - effect_panning
seq_panning_layer:
	ld	l,a			; the layer's byte for the channel (H = DEh)
	ld	a,c
	and	#0x01
	swap	a			; left: bit 4
	bit	1,c
	jr	z,seq_panning_index
	or	#0x01			; right: bit 0
seq_panning_index:
	inc	e
seq_panning_shift:
	dec	e
	jr	z,seq_panning_store
	add	a,a
	jr	seq_panning_shift
seq_panning_store:
	ld	(hl),a
	pop	de
	jr	seq_continue

; FFh: the voice ends: free, its script halted, its volume 0. DE stays on the FFh byte.
seq_end:
	ld	hl,#voice_length
	ld	a,l
	add	a,b
	ld	l,a
	xor	a
	ld	(hl),a
	ld	hl,#voice_script_wait
	ld	a,l
	add	a,b
	ld	l,a
	xor	a
	ld	(hl),a
	jp	set_script_volume

; F3h n: a wait of n updates without a release; 0 frees the voice.
seq_wait:
	inc	de
	ld	a,(de)
	ld	c,a
	ld	hl,#voice_length
	ld	a,l
	add	a,b
	ld	l,a
	ld	(hl),c
	ld	hl,#voice_release
	ld	a,l
	add	a,b
	ld	l,a
	ld	(hl),#0xff
	inc	de
	ret

	.org 0x55198
; func_05_5198 (flow_command): runs the flow command at DE on the voice's stack whose pointer array HL
; names (voice_seq_sp or voice_script_sp). Out: DE = the position to read next; the stack pointer updated
; (its low byte only: the stacks wrap within page DF); A, C, H, L and the flags changed.
flow_command::
func_05_5198::
	ld	a,l
	add	a,b
	ld	l,a
	push	hl
	ld	l,(hl)
	ld	h,#>voice_stacks
	call	flow_step
	ld	c,l
	pop	hl
	ld	(hl),c
	ret

	.org 0x551ae
; func_05_51ae (flow_step): HL = DF00h + stack pointer, DE at the command. F8h lo hi jumps, FAh lo hi calls
; (return address pushed high byte above), FBh returns, FCh n pushes the loop start and n, FDh counts the
; innermost loop down (to its start, or past it when the count reaches 0); any other byte changes nothing.
; Out: DE, HL = the new position and stack address; A and the flags changed.
flow_step::
func_05_51ae::
	ld	a,(de)
	cp	#0xf8
	jr	z,flow_jump
	cp	#0xfa
	jr	z,flow_call
	cp	#0xfb
	jr	z,flow_return
	cp	#0xfc
	jr	z,flow_loop_start
	cp	#0xfd
	ret	nz
	dec	(hl)			; FDh: loop end
	jr	z,flow_loop_done
	inc	hl
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	dec	hl
	dec	hl
	ret
flow_loop_done:
	inc	hl
	inc	hl
	inc	hl
	inc	de
	ret
flow_loop_start:
	inc	de
	ld	a,(de)
	inc	de			; the loop starts after the count
	dec	hl
	ld	(hl),d
	dec	hl
	ld	(hl),e
	dec	hl
	ld	(hl),a
	ret
flow_call:
	inc	de
	inc	de
	inc	de			; the return address
	dec	hl
	ld	(hl),d
	dec	hl
	ld	(hl),e
	dec	de
	dec	de
	dec	de
flow_jump:
	inc	de
	ld	a,(de)
	push	af
	inc	de
	ld	a,(de)
	ld	d,a
	pop	af
	ld	e,a
	ret
flow_return:
	ld	e,(hl)
	inc	hl
	ld	d,(hl)
	inc	hl
	ret

	.org 0x551f9
; func_05_51f9 (note_frequency): A = pitch index, H = DEh: the entry of the voice's frequency table (the word
; at frequency_table_ptrs + 2 x voice_pitch_table; the entry at the pitch index rotated left by one) goes to
; NRx4 (first byte) and NRx3 (second byte) of the layer image. Out: D, E, A, H, L and the flags changed.
note_frequency::
func_05_51f9::
	ld	e,a
	ld	a,#<voice_pitch_table
	add	a,b
	ld	l,a
	ld	a,(hl)
	add	a,a
	ld	hl,#frequency_table_ptrs
	add	a,l
	ld	l,a
	jr	nc,note_frequency_table
	inc	h
note_frequency_table:
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a
	ld	a,e
	rlca
	add	a,l
	ld	l,a
	jr	nc,note_frequency_entry
	inc	h
note_frequency_entry:
	ld	d,(hl)
	inc	hl
	ld	e,(hl)
; func_05_5215 (frequency_store): D = NRx4 value, E = NRx3 value, into the voice's channel of the layer
; image; on the wave channel NR30 = 80h first. Out: A, H, L and the flags changed.
frequency_store::
func_05_5215::
	ld	hl,#voice_channel
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	cp	#CHANNEL_WAVE
	jr	nz,frequency_store_tone
	xor	a
	call	image_address_at	; NR30
	ld	(hl),#0x80
	ld	a,l
	add	a,#3
	ld	l,a			; NR33
	jr	frequency_store_write
frequency_store_tone:
	ld	a,#3
	call	image_address_at	; NRx3
frequency_store_write:
	ld	(hl),e
	inc	hl
	ld	(hl),d
	ret

	.org 0x55235
; func_05_5235 (release_countdown): a release point counts down; at 0 the release script of the voice's record
; replaces the note-on script. 0 (done) and FFh (no release) stay. Out: A, H, L and the flags changed.
release_countdown::
func_05_5235::
	ld	hl,#voice_release
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	and	a
	jr	z,release_done
	inc	a
	jr	z,release_done
	dec	(hl)
	ret	nz
	set	5,l			; voice_script_record + v: keeps the countdown at 5235-524E
	ld	a,(hl)
	add	a,a
	add	a,a
	add	a,#2			; the record's release script
	jp	script_start
release_done:
	ret

; func_05_524f (script_step): the voice's second script: after its wait, reads waits, pitch steps, volumes,
; volume steps, duty or wave pattern, register 0 and flow commands; bit 4 of classes 20h-9Fh ends the update.
; In: B = voice, DE = voice_script_ptr. Out: DE = the new position; A, C, H, L and the flags changed.
script_step::
func_05_524f::
	ld	hl,#voice_script_wait
	ld	a,l
	add	a,b
	ld	l,a
	dec	(hl)
	ret	nz
script_read:
	ld	a,(de)
	ld	c,a
	and	#0xe0
	jp	z,script_wait
	cp	#0x20
	jp	z,script_pitch
	cp	#0x40
	jr	z,script_volume
	cp	#0x60
	jr	z,script_volume_step
	cp	#0x80
	jr	z,script_timbre
	cp	#0xe0
	ret	nz			; A0h-DFh: stays here
	ld	a,c
	cp	#0xf0
	jr	z,script_register0
	cp	#0xff
	jp	z,script_end
	ld	hl,#voice_script_sp
	call	flow_command
	jr	script_read
; F0h n: register 0 of the channel (NR10, NR30, or the empty FF15/FF1F of channels 2 and 4) = n.
script_register0:
	inc	de
	ld	a,(de)
	ld	c,a
	ld	a,#0			; register 0
	call	image_address
	ld	(hl),c
	inc	de
	jr	script_read
; 40h-5Fh: volume = the low nibble.
script_volume:
	ld	a,c
	and	#0x0f
	call	set_script_volume
	jp	script_end_flag
; 60h-7Fh: volume + the signed low nibble, kept within 0-15.
script_volume_step:
	push	de
	call	nibble_sign_extend
	pop	de
	ld	c,a
	ld	hl,#voice_volume
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	and	#0x0f
	add	a,c
	bit	7,a
	jr	z,script_volume_high
	xor	a
script_volume_high:
	cp	#0x10
	jr	c,script_volume_set
	ld	a,#0x0f
script_volume_set:
	call	set_script_volume
	jp	script_end_flag
; 80h-9Fh: the wave pattern (wave channel) or the duty (bits 7-6 of NRx1).
script_timbre:
	ld	hl,#voice_channel
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	cp	#CHANNEL_WAVE
	jr	z,script_wave
	ld	a,#1
	call	image_address_at	; NRx1
	ld	a,c
	and	#0x03
	rrca
	rrca				; duty x 40h
	ld	c,a
	ld	a,(hl)
	and	#0x3f
	or	c
	ld	(hl),a
	jp	script_end_flag
; A new pattern goes straight to the hardware: channel 3 off, wave RAM, on again, restarted.
script_wave:
	ld	a,c
	and	#0x0f
	ld	hl,#wave_pattern_loaded
	cp	(hl)
	jp	z,script_end_flag
	ld	(hl),a
	swap	a			; 16 x n
	ld	hl,#wave_pattern_table
	add	a,l
	ld	l,a
	ld	a,h
	adc	a,#0
	ld	h,a
	ld	a,#0x00
	ldh	(NR30),a
	push	de
	call	wave_load
	pop	de
	ld	a,#0x80
	ldh	(NR30),a
	ld	a,(sound_register_mirror+0x0e)
	or	#0x80
	ldh	(NR34),a
	jp	script_end_flag		; 5302: its high byte at 5304 decodes as LD D,E into the wave load

	.org 0x55305
; func_05_5305 (wave_load): the 16 bytes at HL (HL advances) to wave RAM FF30-FF3F through the bus.
; Out: DE = FF40h, C = 0; A and the flags changed.
wave_load::
func_05_5305::
	ld	de,#WAVE_RAM
	ld	c,#16
wave_load_byte:
	ld	a,(hl+)
	ld	(de),a
	inc	de
	dec	c
	jr	nz,wave_load_byte
	ret

; The script step continued: waits, pitch steps and volumes, and the end flag.
; 00h-1Fh: wait; 0 waits 256 updates.
script_wait:
	ld	hl,#voice_script_wait
	ld	a,l
	add	a,b
	ld	l,a
	ld	(hl),c
	inc	de
	ret
; FFh: the script halts here.
script_end:
	ld	hl,#voice_script_wait
	ld	a,l
	add	a,b
	ld	l,a
	ld	(hl),#0
	ret
; 20h-3Fh: the frequency moved by the signed low nibble.
script_pitch:
	push	de
	call	nibble_sign_extend
	call	frequency_adjust
	pop	de
; Bit 4 of the byte: 0 reads on, 1 ends the update with a wait of 1.
script_end_flag:
	ld	a,(de)
	inc	de
	bit	4,a
	jp	z,script_read
	ld	hl,#voice_script_wait
	ld	a,l
	add	a,b
	ld	l,a
	ld	(hl),#1
	ret

	.org 0x5533b
; func_05_533b (set_script_volume): A = the script's volume 0-15 into the low nibble of voice_volume, then on
; into the output volume.
set_script_volume::
func_05_533b::
	ld	c,a
	ld	hl,#voice_volume
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	and	#0xf0
	or	c
	ld	(hl),a
; func_05_5347 (output_volume): volume = script volume - (15 - scale), then - (15 - layer volume), each floored
; at 0; into NR32 through wave_level_table on the wave channel, else into bits 7-4 of NRx2 (the envelope bits
; stay). DE preserved; A, C, H, L and the flags changed.
output_volume::
func_05_5347::
	push	de
	ld	hl,#voice_volume
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	and	#0x0f
	ld	d,a
	ld	a,(hl)
	swap	a
	and	#0x0f
	add	a,d
	sub	a,#15
	jr	nc,output_volume_scaled
	xor	a
output_volume_scaled:
	ld	d,a
	ld	hl,#effect_layer_volume
	bit	2,b
	jr	z,output_volume_layer
	inc	hl			; music_layer_volume
output_volume_layer:
	ld	a,(hl)
	swap	a
	and	#0x0f
	add	a,d
	sub	a,#15
	jr	nc,output_volume_final
	xor	a
output_volume_final:
	ld	d,a
	ld	hl,#voice_channel
	ld	a,l
	add	a,b
	ld	l,a
	ld	e,(hl)
	ld	a,#2
	call	image_address_at	; NRx2, or NR32 on the wave channel
	ld	a,e
	cp	#CHANNEL_WAVE
	jr	nz,output_volume_envelope
	ld	a,d
	add	a,#<wave_level_table
	ld	e,a
	ld	d,#>wave_level_table
	ld	a,(de)
	ld	(hl),a
	jr	output_volume_done
output_volume_envelope:
	ld	a,(hl)
	and	#0x0f
	ld	e,a
	ld	a,d
	swap	a
	or	e
	ld	(hl),a
output_volume_done:
	pop	de
	ret

	.org 0x55398
; wave_level_table: NR32 for output volume 0-15 (mute, 25 %, 50 %, 100 %). Its bytes also decode as code:
; the pair 20h 20h at 53A0 is a JR NZ to 53C2.
	.db	0x00, 0x60, 0x60, 0x60, 0x40, 0x40, 0x40, 0x40
	.db	0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20

; func_05_53a8 (nibble_sign_extend): DE = the low nibble of C as a signed 16-bit value; A = E.
nibble_sign_extend::
func_05_53a8::
	ld	a,c
	and	#0x0f
	ld	d,#0
	bit	3,a
	jr	z,nibble_positive
	or	#0xf0
	dec	d
nibble_positive:
	ld	e,a
	ret

; func_05_53b6 (frequency_adjust): adds DE to the 16-bit NRx3 (low) / NRx4 (high) of the voice's channel in
; the layer image; all eight bits of NRx4 take part. Out: A, H, L and the flags changed.
frequency_adjust::
func_05_53b6::
	ld	a,#3
	call	image_address
	ld	a,(hl)
	add	a,e
	ld	(hl+),a
	ld	a,(hl)
	adc	a,d
	ld	(hl),a
	ret

; func_05_53c2 (image_address): A = register 0-4 of the voice's channel: HL = its byte in the layer image
; (H = DEh, L = A = layer_image_offset + voice_channel + register). B, C, D, E preserved.
image_address::
func_05_53c2::
	ld	hl,#voice_channel
	push	af
	ld	a,l
	add	a,b
	ld	l,a
	pop	af
; func_05_53ca (image_address_at): the same with HL at voice_channel + v.
image_address_at::
func_05_53ca::
	add	a,(hl)
; func_05_53cb (image_address_index): the same with A = the image index (the channel's offset added).
image_address_index::
func_05_53cb::
	ld	hl,#layer_image_offset
	add	a,(hl)
	ld	l,a
	ld	h,#>sound_marker
	ret

; func_05_53d3 (multiply): HL = A x E, from the squares table: S(a) + S(e) + (bit 0 of a AND e) - S(|a - e|)
; with S(i) = i x i / 2 (low bytes at DC00 + i, high bytes at DD00 + i). B, C, D, E preserved.
multiply::
func_05_53d3::
	push	bc
	push	de
	ld	b,#>sound_ram_table
	ld	c,a			; BC at S(a)
	sub	a,e
	jr	nc,multiply_difference
	cpl
	inc	a
multiply_difference:
	ld	h,b
	ld	l,a			; HL at S(|a - e|)
	ld	a,(bc)
	sub	a,(hl)
	ld	d,a			; low byte of S(a) - S(d)
	inc	b
	inc	h
	ld	a,(bc)
	sbc	a,(hl)
	ld	b,a			; high byte
	ld	l,e
	ld	a,c
	and	e
	rra				; carry = bit 0 of a AND e
	dec	h
	ld	a,d
	adc	a,(hl)
	ld	d,a
	inc	h
	ld	a,b
	adc	a,(hl)
	ld	h,a
	ld	l,d
	pop	de
	pop	bc
	ret

	.org 0x5548e
; seq_stack_tops, script_stack_tops: 8 bytes of page DF per stack, growing down: sequence stacks DF00-DF3F,
; second-script stacks DF40-DF7F (voice v's stack ends below its top). Three nested loops, or a call and two
; loops, fit in one.
	.db	0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x40
	.db	0x48, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80
